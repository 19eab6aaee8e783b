#include "cloud/rest_replies.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::RawBotJoinResponse);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::RawRestFolderItemCreated);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::RawRestFolderItemDeleted);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::CallSearchResponse);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::QuilloryPersonResponse);
