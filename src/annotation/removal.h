// Recognising what the annotation layouts wrote, so that removal takes out
// exactly that and nothing of the teacher's own text: a bracketed phonetic
// right after a word (with the explanation that may follow it), and the
// equation field that stacks a phonetic over or under its word. Pure text
// rules, no host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation/layout.h"

namespace sonavel::annotation {

// An opening and a closing bracket of an inline annotation.
struct BracketPair {
  std::u16string open;
  std::u16string close;
};

// The brackets removal looks for: "/"…"/", "["…"]", and the configured
// "左括号"/"右括号" when they are another pair.
std::vector<BracketPair> removalBrackets(std::u16string_view left, std::u16string_view right);

// Whether `content` (what stands between the brackets) is a phonetic the
// lookup writes: VUD letters, stress marks, ":", the alternative separators
// "," and ";", or Unicode IPA; a group's phonetic (starting with a space)
// holds such words and "待查", separated by spaces. At least one letter.
bool isPhoneticContent(std::u16string_view content);

// The inline annotations of `text` (a paragraph, a cell, or part of one; the
// spans never cross a paragraph, cell or field mark): each span is the
// bracketed phonetic together with a "(…)" explanation right after it. A
// span counts only right after a word (letters, apostrophes, hyphens, or a
// cloze gap) that is not part of an address, a path or a date, and only
// when the text after it does not go on as one (a letter, a digit, "/").
// Offsets are relative to `text`, in order.
std::vector<Span> inlineAnnotations(std::u16string_view text, const std::vector<BracketPair>& brackets);

// The explanations written without a phonetic ("保留音标" = 0): "(…)"
// holding Chinese, or "()" (an entry without explanation), right after a
// word, within one paragraph or cell. Offsets are relative to `text`, in
// order.
std::vector<Span> explanationAnnotations(std::u16string_view text);

// For an equation field the layout wrote (its code), the word it stands
// for, as the field shows it: the element that is not the annotation.
// Nothing when the field is another one.
std::optional<std::u16string> annotatedFieldWord(std::u16string_view code);

}  // namespace sonavel::annotation
