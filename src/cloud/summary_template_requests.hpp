#pragma once
// The workspace summary template as the front end sends it for saving, its
// sections, and the requests of the three summary-template commands
// (get_, upsert_ and delete_quillory_summary_template, argument "request").
// Checks of content (identifiers, revision, presets, the match of
// "templateId" with the template's "id") belong to the commands.

#include <optional>
#include <string>
#include <vector>

#include "cloud/workspace_context.hpp"
#include "core/error.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

enum class QuillorySummarySectionIcon {
  Sparkle, Checkbox, Question, Chat, Check, People, Note, Lightbulb,
  Flag, Calendar, Target, Document, Message, Chart, Search, Warning,
};
inline auto json_declaration(std::type_identity<QuillorySummarySectionIcon>) {
  using E = QuillorySummarySectionIcon;
  return ql::json::decl::enumeration<E>(
      "QuillorySummarySectionIcon",
      {{E::Sparkle, "sparkle"}, {E::Checkbox, "checkbox"}, {E::Question, "question"}, {E::Chat, "chat"},
       {E::Check, "check"}, {E::People, "people"}, {E::Note, "note"}, {E::Lightbulb, "lightbulb"},
       {E::Flag, "flag"}, {E::Calendar, "calendar"}, {E::Target, "target"}, {E::Document, "document"},
       {E::Message, "message"}, {E::Chart, "chart"}, {E::Search, "search"}, {E::Warning, "warning"}});
}

enum class QuillorySummaryCitationMode { Cited, Uncited, Optional };
inline auto json_declaration(std::type_identity<QuillorySummaryCitationMode>) {
  using E = QuillorySummaryCitationMode;
  return ql::json::decl::enumeration<E>("QuillorySummaryCitationMode",
                                        {{E::Cited, "cited"}, {E::Uncited, "uncited"}, {E::Optional, "optional"}});
}

enum class QuillorySummaryContentType { Prose, Bullets, Extractions };
inline auto json_declaration(std::type_identity<QuillorySummaryContentType>) {
  using E = QuillorySummaryContentType;
  return ql::json::decl::enumeration<E>("QuillorySummaryContentType",
                                        {{E::Prose, "prose"}, {E::Bullets, "bullets"}, {E::Extractions, "extractions"}});
}

// One section of a sectioned template; the array form holds all six
// values, the description possibly null.
struct QuillorySummaryTemplateSection {
  std::string id;
  std::string name;
  QuillorySummarySectionIcon icon = QuillorySummarySectionIcon::Sparkle;
  QuillorySummaryCitationMode citation_mode = QuillorySummaryCitationMode::Cited;
  QuillorySummaryContentType content_type = QuillorySummaryContentType::Prose;
  std::optional<std::string> description;
  bool operator==(const QuillorySummaryTemplateSection&) const = default;
};
inline auto json_declaration(std::type_identity<QuillorySummaryTemplateSection>) {
  using namespace ql::json::decl;
  using S = QuillorySummaryTemplateSection;
  return record<S>("QuillorySummaryTemplateSection", field("id", &S::id), field("name", &S::name),
                   field("icon", &S::icon), field("citationMode", &S::citation_mode),
                   field("contentType", &S::content_type), field("description", &S::description));
}

// "free-form" (driven by its instructions) or "sections". The snapshot's
// modes ("auto", "fixed", "custom") are no template types.
enum class QuillorySummaryTemplateType { FreeForm, Sections };
inline auto json_declaration(std::type_identity<QuillorySummaryTemplateType>) {
  using E = QuillorySummaryTemplateType;
  return ql::json::decl::enumeration<E>("QuillorySummaryTemplateType",
                                        {{E::FreeForm, "free-form"}, {E::Sections, "sections"}});
}

// No section list (null or absent) and an empty one are kept apart. The
// dates are kept as the texts given; the array form may leave them off.
struct QuillorySummaryTemplate {
  std::string id;
  std::string name;
  QuillorySummaryTemplateType type = QuillorySummaryTemplateType::FreeForm;
  std::optional<std::string> instructions;
  std::optional<std::vector<QuillorySummaryTemplateSection>> sections;
  bool is_preset = false;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  bool operator==(const QuillorySummaryTemplate&) const = default;
};
inline auto json_declaration(std::type_identity<QuillorySummaryTemplate>) {
  using namespace ql::json::decl;
  using T = QuillorySummaryTemplate;
  return record<T>("QuillorySummaryTemplate", field("id", &T::id), field("name", &T::name), field("type", &T::type),
                   field("instructions", &T::instructions), field("sections", &T::sections),
                   field("isPreset", &T::is_preset), field("createdAt", &T::created_at, defaulted, omit_when_none),
                   field("updatedAt", &T::updated_at, defaulted, omit_when_none));
}

// How the workspace chooses the template of a summary. Held and passed on
// as given; nothing here attaches a rule to it.
enum class QuillorySummaryTemplateMode { Auto, Fixed, Custom };
inline auto json_declaration(std::type_identity<QuillorySummaryTemplateMode>) {
  using E = QuillorySummaryTemplateMode;
  return ql::json::decl::enumeration<E>("QuillorySummaryTemplateMode",
                                        {{E::Auto, "auto"}, {E::Fixed, "fixed"}, {E::Custom, "custom"}});
}

// One workspace's templates with its selection state and revision, as the
// cloud answers it and the offline cache keeps it.
struct QuillorySummaryTemplateSnapshot {
  std::vector<QuillorySummaryTemplate> templates;
  std::optional<std::string> active_template_id;
  QuillorySummaryTemplateMode mode = QuillorySummaryTemplateMode::Auto;
  std::optional<std::string> fixed_template_id;
  bool can_manage = false;
  std::string revision;
  bool operator==(const QuillorySummaryTemplateSnapshot&) const = default;
};
inline auto json_declaration(std::type_identity<QuillorySummaryTemplateSnapshot>) {
  using namespace ql::json::decl;
  using S = QuillorySummaryTemplateSnapshot;
  return record<S>("QuillorySummaryTemplateSnapshot", field("templates", &S::templates),
                   field("activeTemplateId", &S::active_template_id), field("mode", &S::mode),
                   field("fixedTemplateId", &S::fixed_template_id), field("canManage", &S::can_manage),
                   field("revision", &S::revision));
}

// Whether a snapshot may be trusted: a non-blank revision, and template ids
// that are neither blank nor repeated once trimmed. The first failure, in
// list order: "Summary-template revision cannot be empty", "Template ID
// cannot be empty", "Duplicate summary-template ID <id as stored>".
Result<void> validate_summary_template_snapshot(const QuillorySummaryTemplateSnapshot& snapshot);

struct GetQuillorySummaryTemplatesRequest {
  CloudWorkspaceContext context;
  std::optional<std::string> user_id;
  bool operator==(const GetQuillorySummaryTemplatesRequest&) const = default;
};
inline auto json_declaration(std::type_identity<GetQuillorySummaryTemplatesRequest>) {
  using namespace ql::json::decl;
  using R = GetQuillorySummaryTemplatesRequest;
  return record<R>("GetQuillorySummaryTemplatesRequest", field("context", &R::context),
                   field("userId", &R::user_id, defaulted));
}

// "userId" may end the array form, but "templateId" after it may not, so in
// practice the array form holds five values.
struct UpsertQuillorySummaryTemplateRequest {
  CloudWorkspaceContext context;
  std::optional<std::string> user_id;
  std::string template_id;
  QuillorySummaryTemplate summary_template;  // "template"
  std::string revision;
  bool operator==(const UpsertQuillorySummaryTemplateRequest&) const = default;
};
inline auto json_declaration(std::type_identity<UpsertQuillorySummaryTemplateRequest>) {
  using namespace ql::json::decl;
  using R = UpsertQuillorySummaryTemplateRequest;
  return record<R>("UpsertQuillorySummaryTemplateRequest", field("context", &R::context),
                   field("userId", &R::user_id, defaulted), field("templateId", &R::template_id),
                   field("template", &R::summary_template), field("revision", &R::revision));
}

struct DeleteQuillorySummaryTemplateRequest {
  CloudWorkspaceContext context;
  std::optional<std::string> user_id;
  std::string template_id;
  std::string revision;
  bool operator==(const DeleteQuillorySummaryTemplateRequest&) const = default;
};
inline auto json_declaration(std::type_identity<DeleteQuillorySummaryTemplateRequest>) {
  using namespace ql::json::decl;
  using R = DeleteQuillorySummaryTemplateRequest;
  return record<R>("DeleteQuillorySummaryTemplateRequest", field("context", &R::context),
                   field("userId", &R::user_id, defaulted), field("templateId", &R::template_id),
                   field("revision", &R::revision));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::QuillorySummaryTemplateSection);
QL_JSON_EXTERN_RECORD(ql::cloud::QuillorySummaryTemplate);
QL_JSON_EXTERN_RECORD(ql::cloud::QuillorySummaryTemplateSnapshot);
QL_JSON_EXTERN_RECORD(ql::cloud::GetQuillorySummaryTemplatesRequest);
QL_JSON_EXTERN_RECORD(ql::cloud::UpsertQuillorySummaryTemplateRequest);
QL_JSON_EXTERN_RECORD(ql::cloud::DeleteQuillorySummaryTemplateRequest);
