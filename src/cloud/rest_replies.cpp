#include "cloud/rest_replies.hpp"

QL_JSON_INSTANTIATE_READERS(ql::cloud::RawBotJoinResponse);
QL_JSON_INSTANTIATE_READERS(ql::cloud::RawRestFolderItemCreated);
QL_JSON_INSTANTIATE_READERS(ql::cloud::RawRestFolderItemDeleted);
QL_JSON_INSTANTIATE_READERS(ql::cloud::CallSearchResponse);
QL_JSON_INSTANTIATE_READERS(ql::cloud::QuilloryPersonResponse);
