#include "cloud/summary_template_requests.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::QuillorySummaryTemplateSection);
QL_JSON_INSTANTIATE_READERS(ql::cloud::QuillorySummaryTemplate);
QL_JSON_INSTANTIATE_READERS(ql::cloud::GetQuillorySummaryTemplatesRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::UpsertQuillorySummaryTemplateRequest);
QL_JSON_INSTANTIATE_READERS(ql::cloud::DeleteQuillorySummaryTemplateRequest);
