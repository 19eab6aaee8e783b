#include "recordings/folder_inputs.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::recordings::CreateRecordingFolderInput);
QL_JSON_INSTANTIATE_RECORD(ql::recordings::UpdateRecordingFolderInput);
