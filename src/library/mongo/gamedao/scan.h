#pragma once
// Streams the documents of one find to a callback, so that the statistics never hold more than one
// document at a time. Shared by gamedao and the statistics views.
#include "library/mongo/mgo.h"
#include "platform/log/log.h"

namespace opsdesk::library::mongo::gamedao {

// fn(const Document&) returns a Status; a failed one stops the scan. Returns the failure of the
// find, of reading, or of fn, each printed once as one line; Ok() when every document was read.
template <class Fn>
Status Scan(const Mgo& m, const Document& filter, const FindOptions& options, Fn&& fn) {
  Cursor c = m.Find(filter, options, Report::Print);
  OPSDESK_RETURN_IF_ERROR(c);
  Document d;
  while (c.Next(d)) {
    Status st = fn(static_cast<const Document&>(d));
    if (!st.ok()) {
      platform::log::PrintLine(st.error());
      return st;
    }
  }
  OPSDESK_RETURN_IF_ERROR(PrintedEnd(c));
  return Ok();
}

}  // namespace opsdesk::library::mongo::gamedao
