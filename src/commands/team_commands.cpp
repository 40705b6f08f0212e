/*
 * Implements the team commands: listing employees, assigning a driver, fulfillment links and
 * driver contacts. Each body makes one API client call with its arguments and returns the answer
 * as JSON, or passes its error up. The exception is assign_driver, which makes two calls,
 * assigning and then reading the request back. delete_driver_contact discards the server's answer
 * on success and replies null.
 */
#include "commands/team_commands.h"

#include <utility>

#include "api/client.h"
#include "commands/reply.h"
#include "json/writer.h"

namespace commands {
namespace {

Task<Reply> list_employees(Call c) {
  auto employees = co_await api::ApiClient(c.state()).employees();
  if (!employees) co_return employees.take_error();
  co_return json::write(*employees);
}

Task<Reply> assign_driver(Call c, AssignDriverArgs a) {
  const api::ApiClient api(c.state());
  // The assignment's own answer is only checked to be JSON; the page shows the
  // request as read back afterwards.
  auto assigned = co_await api.assign_driver(a.request_id, a.assigned_user_id);
  if (!assigned) co_return assigned.take_error();
  // If the assignment succeeded but the read-back fails, the command returns that error even
  // though the driver is already assigned.
  auto details = co_await api.service_request(a.request_id);
  if (!details) co_return details.take_error();
  co_return json::write(*details);
}

Task<Reply> send_fulfillment_link(Call c, SendFulfillmentLinkArgs a) {
  auto sent =
      co_await api::ApiClient(c.state()).send_fulfillment_link(a.request_id, std::move(a.email), std::move(a.name));
  if (!sent) co_return sent.take_error();
  co_return json::write(*sent);
}

Task<Reply> revoke_fulfillment_link(Call c, RequestIdArgs a) {
  auto revoked = co_await api::ApiClient(c.state()).revoke_fulfillment_link(a.request_id);
  if (!revoked) co_return revoked.take_error();
  co_return json::write(*revoked);
}

Task<Reply> list_driver_contacts(Call c) {
  auto contacts = co_await api::ApiClient(c.state()).driver_contacts();
  if (!contacts) co_return contacts.take_error();
  co_return json::write(*contacts);
}

Task<Reply> create_driver_contact(Call c, DriverContactArgs a) {
  // Name comes before email, unlike send_fulfillment_link.
  auto contact = co_await api::ApiClient(c.state()).create_driver_contact(std::move(a.name), std::move(a.email));
  if (!contact) co_return contact.take_error();
  co_return json::write(*contact);
}

Task<Reply> update_driver_contact(Call c, DriverContactUpdateArgs a) {
  auto contact = co_await api::ApiClient(c.state()).update_driver_contact(a.id, std::move(a.name), std::move(a.email));
  if (!contact) co_return contact.take_error();
  co_return json::write(*contact);
}

Task<Reply> delete_driver_contact(Call c, IdArgs a) {
  auto deleted = co_await api::ApiClient(c.state()).delete_driver_contact(a.id);
  if (!deleted) co_return deleted.take_error();
  // The answer is only checked for success, and the page gets null.
  co_return null_reply();
}

}  // namespace

// Returns at the first failed registration, so later commands are not added.
Status register_team_commands(Dispatcher& d) {
  if (Status s = d.add("list_employees", list_employees); !s) return s;
  if (Status s = d.add("assign_driver", assign_driver); !s) return s;
  if (Status s = d.add("send_fulfillment_link", send_fulfillment_link); !s) return s;
  if (Status s = d.add("revoke_fulfillment_link", revoke_fulfillment_link); !s) return s;
  if (Status s = d.add("list_driver_contacts", list_driver_contacts); !s) return s;
  if (Status s = d.add("create_driver_contact", create_driver_contact); !s) return s;
  if (Status s = d.add("update_driver_contact", update_driver_contact); !s) return s;
  return d.add("delete_driver_contact", delete_driver_contact);
}

}  // namespace commands
