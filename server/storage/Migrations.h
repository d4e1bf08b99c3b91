#pragma once

// The schema's versions, in both dialects: entry i moves a database from
// version i to i + 1. Append-only; a landed entry is never edited. Every
// change comes in both lists, and both lists are kSchemaVersion long.

#include "server/storage/SqlSession.h"

#include <span>

namespace brevant::server {

constexpr int kSchemaVersion = 7;

std::span<const char* const> migrationsFor(Dialect dialect);

} // namespace brevant::server
