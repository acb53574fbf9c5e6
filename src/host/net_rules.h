#pragma once

#include <QUrl>

namespace kovira::net {

// Where secrets or code may come from: https anywhere, plain http only on this computer
// (a relay or a test server on the loopback).
bool secureOrLoopback(const QUrl& url);

} // namespace kovira::net
