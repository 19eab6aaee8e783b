#include "cloud/summary_template_requests.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuillorySummaryTemplateSection);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuillorySummaryTemplate);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::GetQuillorySummaryTemplatesRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::UpsertQuillorySummaryTemplateRequest);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::DeleteQuillorySummaryTemplateRequest);
