#include "recordings/folder_inputs.hpp"

QL_JSON_INSTANTIATE_READERS(ql::recordings::CreateRecordingFolderInput);
QL_JSON_INSTANTIATE_READERS(ql::recordings::UpdateRecordingFolderInput);
