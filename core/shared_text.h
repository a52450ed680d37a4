// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pairsift {

// An immutable text that many records share. Every record of one scan holds the same directory,
// so the text is kept once and each record keeps a reference to it instead of a copy.
class SharedText {
  public:
    SharedText() = default;
    SharedText(std::string text)  // NOLINT: a text is assigned like a std::string
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : kNoText(); }
    operator const std::string&() const { return str(); }  // NOLINT
    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }

  private:
    static const std::string& kNoText() {
        static const std::string kEmpty;
        return kEmpty;
    }
    std::shared_ptr<const std::string> text_;
};

}  // namespace pairsift
