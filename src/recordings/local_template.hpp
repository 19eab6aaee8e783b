#pragma once
// A local summary template as save_template receives it under the argument
// "template": every member required, in both forms.

#include <string>
#include <vector>

#include "json/codec.hpp"

namespace ql::recordings {

struct TemplateSection {
  std::string title;
  std::string prompt;
  bool required = false;
  bool operator==(const TemplateSection&) const = default;
};
inline auto json_declaration(std::type_identity<TemplateSection>) {
  using namespace ql::json::decl;
  return record<TemplateSection>("TemplateSection", field("title", &TemplateSection::title),
                                 field("prompt", &TemplateSection::prompt),
                                 field("required", &TemplateSection::required));
}

struct Template {
  std::string id;
  std::string name;
  std::string icon;
  std::string description;
  std::vector<TemplateSection> sections;
  bool is_built_in = false;
  bool operator==(const Template&) const = default;
};
inline auto json_declaration(std::type_identity<Template>) {
  using namespace ql::json::decl;
  return record<Template>("Template", field("id", &Template::id), field("name", &Template::name),
                          field("icon", &Template::icon), field("description", &Template::description),
                          field("sections", &Template::sections), field("isBuiltIn", &Template::is_built_in));
}

}  // namespace ql::recordings

QL_JSON_EXTERN_READERS(ql::recordings::TemplateSection);
QL_JSON_EXTERN_READERS(ql::recordings::Template);
