#pragma once
// The handler routes as operators reach them (url-path empty), read from the route table that the
// server binds at start, so that a route added to an area's table is checked as soon as it is
// bound. A path value stands in as 5 for {id} and as x for any other ({ticke}).
#include <string>
#include <vector>

namespace opsdesk::e2e {

struct Route {
  std::string path;
  bool get_only;  // bound for GET alone: another method finds no route
};

// Every route the server binds except the platform's built-in admin pages, in binding order.
std::vector<Route> AllRoutes();

}  // namespace opsdesk::e2e
