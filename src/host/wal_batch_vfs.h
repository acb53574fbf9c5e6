#pragma once

// A thin layer over SQLite's own file layer for the writing connection: the frames one commit
// appends to the write-ahead log are gathered and handed to the system in one write, when the
// commit frame arrives, instead of two system calls per page (a 10-line sale writes some sixty
// pages). Nothing of a commit is visible to other connections before its commit frame is
// written, so gathering changes neither what a reader sees nor what a crash leaves behind.

namespace kovira::walbatch {

// Registers the layer once (thread-safe) and returns its name for sqlite3_open_v2.
const char* vfsName();

// Writes handed to the system and pages gathered, for tests.
struct Counters
{
    unsigned long long systemWrites;
    unsigned long long gatheredWrites;
};
Counters counters();

} // namespace kovira::walbatch
