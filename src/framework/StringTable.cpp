#include "framework/StringTable.h"

namespace {
StringTableFn g_table = nullptr;  // constant-initialised: safe from static initialisers
}

void AfxSetStringTable(StringTableFn table) { g_table = table; }

QString AfxLoadString(int id) { return g_table ? g_table(id) : QString(); }
