/*
 * Checks which add-in file names are accepted as plain names: dots inside a name are harmless,
 * while separators, "." and "..", an empty name and an embedded NUL are refused.
 */
#include "platform/addin_folder.h"

#include <gtest/gtest.h>

#include <string_view>

#include "text/ustring.h"

namespace sonavel::platform {
namespace {

using namespace std::string_view_literals;

TEST(AddinFolderNames, OnlyNamesThatCouldLeaveTheFolderAreRefused) {
  // The sv suffix keeps the whole literal; built from a pointer, u"a\0b.usd" would end at the NUL
  // and be tested as "a".
  const struct { std::u16string_view name; bool ok; } cases[] = {
      {u"v1..2.usd"sv, true}, {u"..usd"sv, true},     {u"my...usd"sv, true},     {u".hidden.usd"sv, true},
      {u".."sv, false},       {u"."sv, false},        {u""sv, false},            {u"../x.usd"sv, false},
      {u"a/b.usd"sv, false},  {u"a\\b.usd"sv, false}, {u"/etc/passwd"sv, false}, {u"a\0b.usd"sv, false},
  };
  for (const auto& c : cases) EXPECT_EQ(AddinFolder::isPlainFileName(c.name), c.ok) << text::toUtf8(c.name);
}

}  // namespace
}  // namespace sonavel::platform
