#include "recordings/local_template.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::recordings::TemplateSection);
QL_JSON_INSTANTIATE_RECORD(ql::recordings::Template);
