#pragma once
// Streams the documents of one find to a callback, so that the statistics never hold more than one
// document at a time. Internal to gamedao.
#include "library/mongo/mgo.h"

namespace opsdesk::library::mongo::gamedao {

// fn(const Document&) returns false to stop with a failure (it reports its own reason). Returns
// false when the find failed, reading failed (both printed) or fn stopped.
template <class Fn>
bool Scan(const Mgo& m, const Document& filter, const FindOptions& options, Fn&& fn) {
  Cursor c = m.Find(filter, options, Report::Print);
  if (!c.ok()) return false;
  Document d;
  while (c.Next(d)) {
    if (!fn(static_cast<const Document&>(d))) return false;
  }
  if (!c.error().empty()) {
    PrintLine(c.error());
    return false;
  }
  return true;
}

}  // namespace opsdesk::library::mongo::gamedao
