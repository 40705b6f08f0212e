/*
 * Turns the slot bodies into JSON objects: the form's keys plus the optional base coordinates, or
 * the action alone.
 */
#include "api/models/routes.h"

#include "api/models/codec.h"

namespace api::models {

nlohmann::json CreateRouteSlotBody::to_value() const {
  nlohmann::json body = nlohmann::json::object();
  put_fields(body, form);
  put(body, "base_lat", base_lat);
  put(body, "base_lng", base_lng);
  return body;
}

nlohmann::json PatchRouteSlotBody::to_value() const { return nlohmann::json{{"action", action}}; }

}  // namespace api::models
