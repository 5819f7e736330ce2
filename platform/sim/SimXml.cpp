// The XML reader of the simulated Task Scheduler. Productions are those of
// "Extensible Markup Language (XML) 1.0 (Fifth Edition)" (w3.org/TR/xml) and
// of "Namespaces in XML 1.0 (Third Edition)" (w3.org/TR/xml-names).

#include "platform/sim/SimXml.h"

namespace kivo::sim {

// Only attributes with no namespace can match, so a prefixed attribute with the same local name is
// never returned.
const std::u16string* XmlElement::Attribute(std::u16string_view attribute) const {
    for (const auto& candidate : attributes) {
        if (candidate.space.empty() && candidate.name == attribute) return &candidate.value;
    }
    return nullptr;
}

// Compares the local name only, whatever the namespace, and returns the first such child in
// document order.
const XmlElement* XmlElement::Child(std::u16string_view child) const {
    for (const auto& candidate : children) {
        if (candidate.name == child) return &candidate;
    }
    return nullptr;
}

namespace {

// The prefix "xml" is bound to this name from the start. Element refuses to bind this name to any
// other prefix, and refuses to bind "xml" to any other name.
constexpr std::u16string_view kXmlNamespace = u"http://www.w3.org/XML/1998/namespace";
// Deeper nesting than any task definition holds is refused, not recursed into.
constexpr int kMaxDepth = 64;

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// [4] NameStartChar and [4a] NameChar, by UTF-16 unit: every unit from U+00C0
// on that the production allows (and the halves of supplementary characters).
bool IsNameStart(char16_t c) {
    // Takes ASCII letters, '_' and ':', and from U+00C0 up every unit outside the excluded ranges.
    // Both surrogate halves pass, so a supplementary character is accepted one unit at a time.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x300 && c <= 0x36F) && c != 0x37E &&
            !(c >= 0x2000 && c <= 0x206F && c != 0x200C && c != 0x200D) && c < 0xFFFE);
}
bool IsNameChar(char16_t c) {
    return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// [2] Char: the document holds nothing else.
bool AllXmlChars(std::u16string_view text) {
    // Document runs this once over the whole input, so later steps can take every unit as an
    // allowed character. It refuses controls other than tab, line feed and carriage return,
    // U+FFFE, U+FFFF and any unpaired surrogate.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c < 0x20 && !IsSpace(c)) return false;
        if (c == 0xFFFE || c == 0xFFFF || IsLowSurrogate(c)) return false;
        if (IsHighSurrogate(c)) {
            if (at + 1 == text.size() || !IsLowSurrogate(text[at + 1])) return false;
            ++at;
        }
    }
    return true;
}

// Example: for U+1F600, subtracting 0x10000 leaves 0xF600. That gives the high unit 0xD800 + 0x3D
// = 0xD83D and the low unit 0xDC00 + 0x200 = 0xDE00.
void AppendCodePoint(std::u16string& text, char32_t code) {
    if (code < 0x10000) {
        text += static_cast<char16_t>(code);
    } else {
        code -= 0x10000;
        text += static_cast<char16_t>(0xD800 + (code >> 10));
        text += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
}

// Surrogate code points and U+FFFE and U+FFFF are excluded, so "&#xD800;" fails.
bool IsCharCode(char32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

class Reader {
public:
    // The prefix "xml" is bound before any element is read, so it resolves without a declaration.
    // The reader keeps only a view, so `xml` must outlive it.
    explicit Reader(std::u16string_view xml) : xml_(xml) { bindings_.emplace_back(u"xml", kXmlNamespace); }

    // [1] document: prolog element Misc*.
    std::optional<XmlElement> Document() {
        if (!AllXmlChars(xml_)) return std::nullopt;
        Skip(u"\uFEFF");
        // [23] XMLDecl, only at the very start.
        if (LooksAt(u"<?xml") && at_ + 5 < xml_.size() && (IsSpace(xml_[at_ + 5]) || xml_[at_ + 5] == u'?')) {
            // Everything up to the first "?>" is skipped. The test after "<?xml" keeps a target
            // such as "xml-stylesheet" out of this branch and leaves it to ProcessingInstruction.
            if (!SkipPast(u"?>")) return std::nullopt;
        }
        if (!Miscellany()) return std::nullopt;
        if (!LooksAt(u"<")) return std::nullopt;
        // A document type declaration ("<!DOCTYPE") has no element name.
        XmlElement root;
        if (!Element(root, 0)) return std::nullopt;
        // After the root only comments, instructions and white space may follow, so a second root
        // element or trailing text fails.
        if (!Miscellany() || at_ != xml_.size()) return std::nullopt;
        return root;
    }

private:
    bool LooksAt(std::u16string_view text) const {
        // When at_ equals the size, substr yields an empty view, which matches only an empty
        // `text`.
        return at_ <= xml_.size() && xml_.substr(at_, text.size()) == text;
    }
    bool Skip(std::u16string_view text) {
        if (!LooksAt(text)) return false;
        at_ += text.size();
        return true;
    }
    bool SkipSpace() {
        const std::size_t from = at_;
        while (at_ < xml_.size() && IsSpace(xml_[at_])) ++at_;
        return at_ != from;
    }
    bool SkipPast(std::u16string_view end) {
        const auto found = xml_.find(end, at_);
        if (found == std::u16string_view::npos) return false;
        at_ = found + end.size();
        return true;
    }

    // [5] Name.
    std::optional<std::u16string> Name() {
        const std::size_t from = at_;
        if (at_ == xml_.size() || !IsNameStart(xml_[at_])) return std::nullopt;
        while (at_ < xml_.size() && IsNameChar(xml_[at_])) ++at_;
        return std::u16string(xml_.substr(from, at_ - from));
    }

    // [15] Comment: no "--" inside.
    bool Comment() {
        // Steps over "<!--". The first "--" after it must be followed by '>', which is how a "--"
        // inside is refused: in "<!-- a--b -->" the first "--" is followed by 'b' and the comment
        // fails.
        at_ += 4;
        const auto dashes = xml_.find(u"--", at_);
        if (dashes == std::u16string_view::npos || !(dashes + 2 < xml_.size() && xml_[dashes + 2] == u'>')) {
            return false;
        }
        at_ = dashes + 3;
        return true;
    }

    // [16] PI: its target is never "xml" in any case.
    bool ProcessingInstruction() {
        at_ += 2;
        const auto target = Name();
        if (!target) return false;
        // Setting bit 0x20 folds 'X', 'M' and 'L' to lower case. This also refuses an XML
        // declaration anywhere but the very start.
        if (target->size() == 3 && (((*target)[0] | 0x20) == u'x') && (((*target)[1] | 0x20) == u'm') &&
            (((*target)[2] | 0x20) == u'l')) {
            return false;
        }
        // Either "?>" follows the target at once, or white space must come before the
        // instruction's data, which runs to the first "?>".
        if (!LooksAt(u"?>") && !SkipSpace()) return false;
        return SkipPast(u"?>");
    }

    // [27] Misc*: comments, processing instructions and white space.
    bool Miscellany() {
        for (;;) {
            SkipSpace();
            if (LooksAt(u"<!--")) {
                if (!Comment()) return false;
            } else if (LooksAt(u"<?")) {
                if (!ProcessingInstruction()) return false;
            } else {
                return true;
            }
        }
    }

    // [67] Reference: the five predefined entities and character references.
    bool Reference(std::u16string& text) {
        ++at_;
        if (Skip(u"#")) {
            // Only a lower-case 'x' marks a hexadecimal reference, so "&#X41;" fails on the 'X'.
            const bool hex = Skip(u"x");
            char32_t code = 0;
            std::size_t digits = 0;
            for (; at_ < xml_.size() && xml_[at_] != u';'; ++at_, ++digits) {
                const char16_t c = xml_[at_];
                int value = -1;
                if (c >= u'0' && c <= u'9') value = c - u'0';
                if (hex && c >= u'a' && c <= u'f') value = c - u'a' + 10;
                if (hex && c >= u'A' && c <= u'F') value = c - u'A' + 10;
                if (value < 0) return false;
                code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
                // The check runs after every digit, so the value never overflows char32_t however
                // many digits follow. Leading zeros are accepted, as in "&#0065;".
                if (code > 0x10FFFF) return false;
            }
            // Example: "&#x41;" reads two digits, giving 0x41, and appends 'A'. "&#;" has no
            // digits and "&#0;" is not a Char, so both fail.
            if (digits == 0 || !Skip(u";") || !IsCharCode(code)) return false;
            AppendCodePoint(text, code);
            return true;
        }
        static const std::pair<std::u16string_view, char16_t> predefined[] = {
            {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''}};
        for (const auto& [name, character] : predefined) {
            // Each name carries its ';', so "&amp" without it, or an undeclared name such as
            // "&nbsp;", matches none of them and fails.
            if (Skip(name)) {
                text += character;
                return true;
            }
        }
        return false;
    }

    // [10] AttValue, normalised (3.3.3): a literal white-space character
    // (a line end counted once) becomes a space; a reference keeps its character.
    std::optional<std::u16string> AttributeValue() {
        if (at_ == xml_.size() || (xml_[at_] != u'"' && xml_[at_] != u'\'')) return std::nullopt;
        const char16_t quote = xml_[at_++];
        std::u16string value;
        for (;;) {
            if (at_ == xml_.size()) return std::nullopt;
            const char16_t c = xml_[at_];
            if (c == quote) {
                ++at_;
                return value;
            }
            if (c == u'<') return std::nullopt;
            if (c == u'&') {
                if (!Reference(value)) return std::nullopt;
                continue;
            }
            ++at_;
            // A carriage return followed by a line feed is consumed as one unit, so "a\r\nb" gives
            // "a b". A "&#10;" goes through Reference and stays a line feed.
            if (c == u'\r' && at_ < xml_.size() && xml_[at_] == u'\n') ++at_;
            value += IsSpace(c) ? u' ' : c;
        }
    }

    // The namespace name bound to `prefix` ("" for the default namespace).
    std::optional<std::u16string> Bound(std::u16string_view prefix) const {
        // The search runs from the innermost declaration outward, so an inner declaration hides an
        // outer one for the same prefix.
        for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding) {
            if (binding->first == prefix) return binding->second;
        }
        // With no default declaration in scope, an unprefixed name has no namespace. xmlns=""
        // pushes an empty binding, which has the same effect.
        if (prefix.empty()) return std::u16string();
        return std::nullopt;
    }

    // A QName split at its one colon; none when it is not a QName.
    static std::optional<std::pair<std::u16string, std::u16string>> Split(const std::u16string& qualified) {
        // Examples: "a" gives ("", "a") and "p:a" gives ("p", "a"), while ":a", "p:" and "p:a:b"
        // give none.
        const auto colon = qualified.find(u':');
        if (colon == std::u16string::npos) return std::make_pair(std::u16string(), qualified);
        if (colon == 0 || colon + 1 == qualified.size() || qualified.find(u':', colon + 1) != std::u16string::npos) {
            return std::nullopt;
        }
        return std::make_pair(qualified.substr(0, colon), qualified.substr(colon + 1));
    }

    // [39] element, at its '<'; its namespace declarations hold inside it.
    bool Element(XmlElement& element, int depth) {
        // The root is at depth 0, so at most 65 nested levels are read before the element is
        // refused.
        if (depth > kMaxDepth) return false;
        ++at_;
        const auto qualified = Name();
        if (!qualified) return false;
        std::vector<std::pair<std::u16string, std::u16string>> raw;
        bool empty = false;
        for (;;) {
            const bool spaced = SkipSpace();
            if (Skip(u"/>")) {
                empty = true;
                break;
            }
            if (Skip(u">")) break;
            // Each attribute must be separated from what comes before it by white space, so <a
            // b="1"c="2"> fails at 'c'.
            if (!spaced) return false;
            auto name = Name();
            if (!name) return false;
            SkipSpace();
            if (!Skip(u"=")) return false;
            SkipSpace();
            auto value = AttributeValue();
            if (!value) return false;
            // This first check compares qualified names as written. The check further down
            // compares namespace and local name.
            for (const auto& seen : raw) {
                if (seen.first == *name) return false;
            }
            raw.emplace_back(std::move(*name), std::move(*value));
        }

        // This element's declarations are pushed before any name is resolved and trimmed off after
        // its content. They therefore apply to its own name, its attributes and its descendants,
        // whatever their order among the attributes.
        const std::size_t outerBindings = bindings_.size();
        for (const auto& [name, value] : raw) {
            if (name == u"xmlns") {
                bindings_.emplace_back(u"", value);
            } else if (name.rfind(u"xmlns:", 0) == 0) {
                const std::u16string prefix = name.substr(6);
                // Refuses an empty prefix, undeclaring a prefix with an empty value, and the
                // prefix "xmlns". It also refuses any mismatch between the prefix "xml" and the
                // XML namespace, in either direction.
                if (prefix.empty() || value.empty() || prefix == u"xmlns" ||
                    (prefix == u"xml") != (value == kXmlNamespace)) {
                    return false;
                }
                bindings_.emplace_back(prefix, value);
            }
        }
        const auto elementName = Split(*qualified);
        if (!elementName) return false;
        const auto elementSpace = Bound(elementName->first);
        if (!elementSpace) return false;
        element.space = *elementSpace;
        element.name = elementName->second;
        for (auto& [name, value] : raw) {
            if (name == u"xmlns" || name.rfind(u"xmlns:", 0) == 0) continue;
            const auto attributeName = Split(name);
            if (!attributeName) return false;
            std::u16string space;
            // An unprefixed attribute takes no namespace, even when a default namespace is in
            // scope.
            if (!attributeName->first.empty()) {
                const auto bound = Bound(attributeName->first);
                if (!bound) return false;
                space = *bound;
            }
            for (const auto& seen : element.attributes) {
                // Catches p:a and q:a when p and q are bound to the same namespace name.
                if (seen.space == space && seen.name == attributeName->second) return false;
            }
            element.attributes.push_back({std::move(space), attributeName->second, std::move(value)});
        }

        if (!empty) {
            if (!Content(element, depth)) return false;
            // The end tag must repeat the qualified name exactly, prefix included. For "<a></ab>",
            // skipping "a" succeeds but '>' then fails at 'b'.
            if (!Skip(u"</") || !Skip(*qualified)) return false;
            SkipSpace();
            if (!Skip(u">")) return false;
        }
        bindings_.resize(outerBindings);
        return true;
    }

    // [43] content, up to the end tag's "</"; a line end reads as one line feed.
    bool Content(XmlElement& element, int depth) {
        for (;;) {
            if (at_ == xml_.size()) return false;
            // Returns with at_ still at "</", which Element then reads as the end tag.
            if (LooksAt(u"</")) return true;
            if (LooksAt(u"<!--")) {
                if (!Comment()) return false;
            } else if (Skip(u"<![CDATA[")) {
                const auto end = xml_.find(u"]]>", at_);
                if (end == std::u16string_view::npos) return false;
                // CDATA is taken literally with only line ends normalised. It joins the same
                // `text` as ordinary character data.
                AppendLines(element.text, xml_.substr(at_, end - at_));
                at_ = end + 3;
            } else if (LooksAt(u"<?")) {
                if (!ProcessingInstruction()) return false;
            } else if (LooksAt(u"<!")) {
                // Any other markup declaration, such as a DOCTYPE inside an element, is refused.
                return false;
            } else if (LooksAt(u"<")) {
                XmlElement child;
                if (!Element(child, depth + 1)) return false;
                // Character data on both sides of a child goes into the parent's one `text`, so
                // "<a>x<b/>y</a>" gives "xy".
                element.children.push_back(std::move(child));
            } else if (LooksAt(u"&")) {
                if (!Reference(element.text)) return false;
            } else {
                // The scan below stops before "]]>", so this check catches it on the next round.
                if (LooksAt(u"]]>")) return false;
                const std::size_t from = at_;
                while (at_ < xml_.size() && xml_[at_] != u'<' && xml_[at_] != u'&' && !LooksAt(u"]]>")) ++at_;
                AppendLines(element.text, xml_.substr(from, at_ - from));
            }
        }
    }

    // 2.11 End-of-Line Handling.
    static void AppendLines(std::u16string& text, std::u16string_view raw) {
        for (std::size_t at = 0; at < raw.size(); ++at) {
            if (raw[at] == u'\r') {
                // Example: "a\r\nb\rc" becomes "a\nb\nc".
                if (at + 1 < raw.size() && raw[at + 1] == u'\n') ++at;
                text += u'\n';
            } else {
                text += raw[at];
            }
        }
    }

    std::u16string_view xml_;
    std::size_t at_ = 0;
    std::vector<std::pair<std::u16string, std::u16string>> bindings_;  // prefix, namespace name
};

}  // namespace

std::optional<XmlElement> ParseXml(std::u16string_view xml) { return Reader(xml).Document(); }

}  // namespace kivo::sim
