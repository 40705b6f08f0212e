"""Writes a fake-marketplace fixture with a long new-jobs list: the test
fixture's accounts, slots and the rest, with its service requests replaced by
`total` pending requests within 40 km of the base (so a 50 km radius lists
them all), `clusters` delivery clusters of `per_cluster` members spread
through the list, and the provider's quotes on every fifth solo request and
on the first stop of every cluster. The same seed gives the same file.

Usage: list_fixture.py <test fixture> <output> [base lat] [base lng] [total] [clusters] [per cluster]
"""
import copy
import json
import math
import random
import sys

EARTH_KM = 6371.0


def distance_km(lat1, lng1, lat2, lng2):
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dp, dl = p2 - p1, math.radians(lng2 - lng1)
    a = math.sin(dp / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    return 2 * EARTH_KM * math.asin(math.sqrt(a))


def near(rng, lat, lng, max_km):
    """A point at most max_km from (lat, lng)."""
    r = max_km * math.sqrt(rng.random())
    bearing = rng.random() * 2 * math.pi
    dlat = r / 111.2 * math.cos(bearing)
    dlng = r / (111.2 * math.cos(math.radians(lat))) * math.sin(bearing)
    return round(lat + dlat, 4), round(lng + dlng, 4)


def build(fixture, base_lat, base_lng, total, clusters, per_cluster, seed=13):
    rng = random.Random(seed)
    templates = [r for r in fixture["service_requests"]
                 if distance_km(base_lat, base_lng, r["latitude"], r["longitude"]) <= 50]
    slot = next(iter(fixture.get("route_slots", [])), None)
    slot_summary = None if slot is None else {k: slot[k] for k in (
        "id", "origin_label", "dest_label", "travel_date", "commodity", "packaging", "status")}

    solo_count = total - clusters * per_cluster
    requests, offers = [], []
    for i in range(solo_count):
        r = copy.deepcopy(templates[i % len(templates)])
        r["id"] = 30000 + i
        r["latitude"], r["longitude"] = near(rng, base_lat, base_lng, 40)
        r["created_at"] = f"2026-01-{1 + i % 28:02d}T{i % 24:02d}:{i % 60:02d}:00.000Z"
        r["emergency_status"] = "PENDING"
        if i % 3 == 0:
            r["description"] = None
        else:
            r["description"] = f"Zgłoszenie numer {i}: prośba o kontakt i wycenę w tym tygodniu."
        r["is_referred_client"] = i % 11 == 0
        r["cluster"] = None
        on_slot = slot_summary is not None and i % 13 == 0
        r["route_slot_id"] = slot_summary["id"] if on_slot else None
        r["route_slot"] = slot_summary if on_slot else None
        requests.append(r)
        if i % 5 == 0:
            offers.append({"id": 50000 + i, "assistance_request_id": r["id"], "status": "pending",
                           "travel_cost_gross": 80.0, "assistance_cost_gross": 350.0, "description": None})

    cluster_records = []
    template = next(r for r in templates if r.get("cluster"))
    for c in range(clusters):
        propane = c % 2 == 1
        lat, lng = near(rng, base_lat, base_lng, 35)
        summary = {"id": 600 + c, "status": "OPEN", "commodity": "PROPANE" if propane else "PELLET",
                   "packaging": "BULK" if propane else "BAGGED", "stop_count": per_cluster,
                   "total_quantity": 1000 * per_cluster, "quantity_unit": "l" if propane else "kg",
                   "locality": "Piaseczno", "share_url": f"https://brivolta.pl/trasy/{600 + c}", "stops": []}
        stops = []
        for m in range(per_cluster):
            r = copy.deepcopy(template)
            r["id"] = 40000 + c * per_cluster + m
            r["latitude"], r["longitude"] = near(rng, lat, lng, 4)
            r["emergency_status"] = "PENDING"
            r["details"] = {"fuel_type": summary["commodity"], "quantity": 1000}
            r["cluster"] = summary
            r["route_slot_id"] = None
            r["route_slot"] = None
            # members spread through the list, as the marketplace may send them
            requests.insert((c * 19 + m * 173) % len(requests), r)
            stops.append({"request_id": r["id"], "latitude": r["latitude"], "longitude": r["longitude"],
                          "quantity": 1000, "status": "PENDING", "needs_hds_unloading": False,
                          "needs_pallet_jack": False, "required_hose_length_meters": None})
            if m == 0:
                offers.append({"id": 60000 + r["id"], "assistance_request_id": r["id"], "status": "pending",
                               "travel_cost_gross": None, "assistance_cost_gross": 900.0, "description": None})
        cluster_records.append(dict(summary, stops=stops))

    for r in requests:
        assert distance_km(base_lat, base_lng, r["latitude"], r["longitude"]) < 45, r["id"]
    out = dict(fixture)
    out["service_requests"] = requests
    out["delivery_clusters"] = cluster_records
    out["offers"] = offers
    return out


def main():
    src, dst = sys.argv[1], sys.argv[2]
    base_lat = float(sys.argv[3]) if len(sys.argv) > 3 else 52.2297
    base_lng = float(sys.argv[4]) if len(sys.argv) > 4 else 21.0122
    total = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
    clusters = int(sys.argv[6]) if len(sys.argv) > 6 else 40
    per_cluster = int(sys.argv[7]) if len(sys.argv) > 7 else 5
    with open(src, encoding="utf-8") as f:
        fixture = json.load(f)
    with open(dst, "w", encoding="utf-8") as f:
        json.dump(build(fixture, base_lat, base_lng, total, clusters, per_cluster), f, ensure_ascii=False)


if __name__ == "__main__":
    main()
