/*
 * Reads the provider's order-history reply with a streaming json::Reader and turns it into typed
 * values without building a tree of the whole reply. scan_history walks the top-level array and
 * reuses one HistoryElement for every object element. It resets the element, fills it through
 * read_element and hands it to the caller's visitor. read_element passes each member to read_text,
 * read_raw, read_user or read_driver, and for_each_member does the brace and key walking for all
 * of them. After the visit, to_history_order, history_id, item_created_date and
 * is_completed_status read the filled element, while read_iso_date and format_iso_date convert
 * dates both ways.
 */
#include "commands/order_history.h"

#include "api/models/company.h"
#include "i18n/lang.h"

namespace commands {
namespace {

using Next = json::Reader::Next;

// Reads the value of a text key: its text when it is a JSON string.
bool read_text(json::Reader& r, TextKey& k) {
  // present is set even for a non-string value, so either() still prefers this key. For example,
  // "emergency_type": null beside "type": "x" makes type_key() return emergency_type, whose opt()
  // is none.
  k.present = true;
  k.is_text = r.peek() == Next::String;
  return k.is_text ? r.read_string(k.value) : r.skip_value();
}

bool read_raw(json::Reader& r, std::optional<nlohmann::json>& v) {
  // The optional is emplaced only when empty, so a repeated key reuses the existing value as the
  // target of read_raw.
  if (!v) v.emplace();
  return r.read_raw(*v);
}

// Walks the members of an object value whose '{' is next, handing each key to
// `member`, which must consume the value. A value that is not an object is
// skipped and `member` never runs.
template <class F>
bool for_each_member(json::Reader& r, F&& member) {
  // Returning skip_value's result means a malformed non-object value still fails the walk instead
  // of being silently ignored.
  if (r.peek() != Next::Object) return r.skip_value();
  json::Reader::Shape shape;
  if (!r.begin_record("object", shape)) return false;
  std::string_view key;
  for (;;) {
    // next_key's result has three cases: negative is a reader error, zero is the closing brace,
    // and positive means a key was read into `key`.
    const int k = r.next_key(key);
    if (k < 0) return false;
    if (k == 0) break;
    // If member returns false, the whole walk fails, so every handler must consume exactly one
    // value.
    if (!r.colon() || !member(key)) return false;
  }
  return r.end_object();
}

bool read_user(json::Reader& r, HistoryElement& e) {
  // These keys are cleared again here, not only in reset(), so a repeated "user" counts with its
  // last object alone. A later non-object "user" also leaves them empty.
  for (TextKey* k : {&e.first_name, &e.last_name, &e.city}) k->present = k->is_text = false;
  return for_each_member(r, [&](std::string_view key) {
    if (key == "first_name") return read_text(r, e.first_name);
    if (key == "last_name") return read_text(r, e.last_name);
    if (key == "city") return read_text(r, e.city);
    return r.skip_value();
  });
}

bool read_driver(json::Reader& r, HistoryElement& e) {
  // The same clearing as read_user: the last "assigned_driver" decides all three driver fields.
  for (TextKey* k : {&e.driver_label, &e.driver_kind}) k->present = k->is_text = false;
  e.driver_link_active.reset();
  return for_each_member(r, [&](std::string_view key) {
    if (key == "label") return read_text(r, e.driver_label);
    if (key == "kind") return read_text(r, e.driver_kind);
    if (key == "link_active") return read_raw(r, e.driver_link_active);
    return r.skip_value();
  });
}

void reset(HistoryElement& e) {
  // Keeps the strings' buffers: one element is read after another into them.
  for (TextKey* k : {&e.emergency_type,
                     &e.type,
                     &e.emergency_status,
                     &e.status,
                     &e.description,
                     &e.created_at,
                     &e.updated_at,
                     &e.customer_pesel,
                     &e.first_name,
                     &e.last_name,
                     &e.city,
                     &e.driver_label,
                     &e.driver_kind}) {
    k->present = false;
    k->is_text = false;
  }
  // Raw values are reset too, so an element with no "id" yields no id instead of the previous
  // element's.
  e.id.reset();
  e.latitude.reset();
  e.longitude.reset();
  e.driver_link_active.reset();
}

bool read_element(json::Reader& r, HistoryElement& e) {
  return for_each_member(r, [&](std::string_view key) {
    // Switching on the first byte limits each key to at most two string comparisons. An empty key
    // maps to '\0' and falls through to skip_value.
    switch (key.empty() ? '\0' : key.front()) {
      case 'a':
        if (key == "assigned_driver") return read_driver(r, e);
        break;
      case 'c':
        if (key == "created_at") return read_text(r, e.created_at);
        if (key == "customer_pesel") return read_text(r, e.customer_pesel);
        break;
      case 'd':
        if (key == "description") return read_text(r, e.description);
        break;
      case 'e':
        if (key == "emergency_type") return read_text(r, e.emergency_type);
        if (key == "emergency_status") return read_text(r, e.emergency_status);
        break;
      case 'i':
        if (key == "id") return read_raw(r, e.id);
        break;
      case 'l':
        if (key == "latitude") return read_raw(r, e.latitude);
        if (key == "longitude") return read_raw(r, e.longitude);
        break;
      case 's':
        if (key == "status") return read_text(r, e.status);
        break;
      case 't':
        if (key == "type") return read_text(r, e.type);
        break;
      case 'u':
        if (key == "updated_at") return read_text(r, e.updated_at);
        if (key == "user") return read_user(r, e);
        break;
      default:
        break;
    }
    // Unknown keys, including those sharing a first letter with a known one, have their value
    // skipped.
    return r.skip_value();
  });
}

std::optional<std::string> trimmed_or_none(std::string_view s) {
  const std::string_view t = api::models::trim_white_space(s);
  // For example, "   " gives none and " a " gives "a".
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool read_digits(std::string_view& s, std::size_t min, std::size_t max, unsigned& out) {
  std::size_t n = 0;
  while (n < s.size() && n < max && s[n] >= '0' && s[n] <= '9') ++n;
  if (n < min) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) out = out * 10 + static_cast<unsigned>(s[i] - '0');
  s.remove_prefix(n);
  return true;
}

bool take_dash(std::string_view& s) {
  if (s.empty() || s.front() != '-') return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

Status scan_history(std::string_view text, const std::function<void(const HistoryElement&)>& visit) {
  json::Reader r(text);
  // A second reader over the same text separates text that is not JSON (a JSON error) from valid
  // JSON that is not an array (the history-format error).
  if (r.peek() != Next::Array) {
    json::Reader check(text);
    if (!check.skip_value() || !check.finish()) return AppError::from_json_error(check.error().describe());
    return history_format_error();
  }
  HistoryElement e;
  bool ok = r.begin_array();
  while (ok) {
    const int k = r.next_element();
    if (k <= 0) {
      // Zero ends the array. end_array and finish must then also succeed, so trailing text after
      // the array is an error.
      ok = k == 0 && r.end_array() && r.finish();
      break;
    }
    // Elements that are not objects, such as numbers or null, are skipped and never reach visit.
    if (r.peek() != Next::Object) {
      ok = r.skip_value();
      continue;
    }
    reset(e);
    ok = read_element(r, e);
    // visit runs only after the element's object has been read fully. A failure inside an element
    // stops the scan with an error.
    if (ok) visit(e);
  }
  if (!ok) return AppError::from_json_error(r.error().describe());
  return error::ok_status();
}

AppError history_format_error() {
  return AppError::msg(i18n::tr("Nieoczekiwany format historii zamówień.", "Unexpected order history format."));
}

void write_value(json::Writer& w, const HistoryOrder& v) {
  static constexpr auto kSchema = HistoryOrder::schema();
  kSchema.write(w, v);
}

std::optional<std::uint64_t> history_id(const HistoryElement& e) {
  if (!e.id) return std::nullopt;
  // Non-negative integers are checked as unsigned first, so values above the int64 range are read
  // exactly. A negative one such as -1 becomes 18446744073709551615.
  if (e.id->is_number_unsigned()) return e.id->get<std::uint64_t>();
  if (e.id->is_number_integer()) return static_cast<std::uint64_t>(e.id->get<std::int64_t>());
  return std::nullopt;
}

std::optional<HistoryOrder> to_history_order(const HistoryElement& e) {
  const auto id = history_id(e);
  if (!id) return std::nullopt;
  // A missing or non-numeric coordinate becomes 0.0 rather than dropping the element.
  auto number = [](const std::optional<nlohmann::json>& v) { return v && v->is_number() ? v->get<double>() : 0.0; };
  HistoryOrder o;
  o.id = *id;
  o.emergency_type = e.type_key().opt();
  o.emergency_status = e.status_key().opt();
  o.description = e.description.opt();
  o.latitude = number(e.latitude);
  o.longitude = number(e.longitude);
  o.created_at = e.created_at.opt();
  o.updated_at = e.updated_at.opt();
  o.customer_city = e.city.opt();
  // Both parts absent gives " ", which trims to none. Only a last name "Ann" gives " Ann", which
  // trims to "Ann".
  o.customer_name = trimmed_or_none(e.first_name.opt().value_or("") + " " + e.last_name.opt().value_or(""));
  if (e.driver_label.is_text) o.assigned_driver_label = trimmed_or_none(e.driver_label.value);
  // Only "email" drivers whose link_active is the boolean false count as inactive. An absent or
  // non-boolean flag gives false.
  o.assigned_driver_inactive = e.driver_kind.opt() == "email" && e.driver_link_active &&
                               e.driver_link_active->is_boolean() && !e.driver_link_active->get<bool>();
  return o;
}

std::optional<std::chrono::year_month_day> item_created_date(const HistoryElement& e) {
  const std::string* t = e.created_at.text();
  // Fewer than ten bytes can never hold a full year-month-day.
  if (!t || t->size() < 10) return std::nullopt;
  // A continuation byte at offset 10 means the tenth byte splits a character.
  if (t->size() > 10 && (static_cast<unsigned char>((*t)[10]) & 0xC0) == 0x80) return std::nullopt;
  return read_iso_date(std::string_view(*t).substr(0, 10));
}

bool is_completed_status(std::string_view status) {
  constexpr std::string_view kWord = "completed";
  // The length must match exactly, so surrounding spaces make the status not completed.
  if (status.size() != kWord.size()) return false;
  for (std::size_t i = 0; i < kWord.size(); ++i) {
    char c = status[i];
    // Only ASCII letters are lowered, and bytes outside A–Z are compared as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[i]) return false;
  }
  return true;
}

std::optional<std::chrono::year_month_day> read_iso_date(std::string_view s) {
  unsigned y = 0, m = 0, d = 0;
  // The year needs exactly four digits, while month and day take one or two. s.empty() refuses any
  // trailing text.
  if (!read_digits(s, 4, 4, y) || !take_dash(s) || !read_digits(s, 1, 2, m) || !take_dash(s) ||
      !read_digits(s, 1, 2, d) || !s.empty()) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{
      std::chrono::year(static_cast<int>(y)), std::chrono::month(m), std::chrono::day(d)};
  // ok() rejects values such as month 13, day 31 in a 30-day month, or February 29 outside a leap
  // year.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string format_iso_date(std::chrono::year_month_day d) {
  char buf[16];
  auto put = [&](char* at, unsigned v, int width) {
    // Digits are written right to left and zero-padded to width. A value wider than width keeps
    // only its last digits, though read_iso_date never yields a year above 9999.
    for (int i = width - 1; i >= 0; --i) {
      at[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  put(buf, static_cast<unsigned>(static_cast<int>(d.year())), 4);
  buf[4] = '-';
  put(buf + 5, static_cast<unsigned>(d.month()), 2);
  buf[7] = '-';
  put(buf + 8, static_cast<unsigned>(d.day()), 2);
  return std::string(buf, 10);
}

}  // namespace commands
