#pragma once
// A small XML 1.0 reader for the simulated Task Scheduler, which reads a task
// definition before it stores it. It reads what a task definition may hold:
// an XML declaration, comments, processing instructions, elements with
// attributes, character data, CDATA sections and the predefined and character
// references, with namespaces resolved ("Namespaces in XML 1.0"). A document
// type declaration is refused, as Task Scheduler's reader refuses one.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::sim {

struct XmlAttribute {
    std::u16string space;  // namespace name; empty for an unprefixed attribute
    std::u16string name;   // local name
    std::u16string value;  // normalised, references resolved
};

struct XmlElement {
    std::u16string space;  // namespace name; empty when none applies
    std::u16string name;   // local name
    std::vector<XmlAttribute> attributes;  // namespace declarations left out
    std::u16string text;   // the character data directly inside, joined
    std::vector<XmlElement> children;

    // The value of the unprefixed attribute `attribute`; null when absent.
    [[nodiscard]] const std::u16string* Attribute(std::u16string_view attribute) const;
    // The first child called `child` (any namespace); null when there is none.
    [[nodiscard]] const XmlElement* Child(std::u16string_view child) const;
};

// The document element of `xml`; none when `xml` is not a well-formed,
// namespace-well-formed XML document.
std::optional<XmlElement> ParseXml(std::u16string_view xml);

}  // namespace kivo::sim
