#include "recordings/local_template.hpp"

QL_JSON_INSTANTIATE_READERS(ql::recordings::TemplateSection);
QL_JSON_INSTANTIATE_READERS(ql::recordings::Template);
