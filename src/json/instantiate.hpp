#pragma once
// Declares, in a header, that a record's readers and writer are compiled
// once in one source file instead of in every file that reads the record.
//
//   header:  QL_JSON_EXTERN_RECORD(ql::cloud::RawRecording);
//   one .cpp: QL_JSON_INSTANTIATE_RECORD(ql::cloud::RawRecording);
//
// Both at global scope, with the record's declaration visible.

#include "json/codec.hpp"

#define QL_JSON_EXTERN_RECORD(T)                                                     \
  extern template ::ql::Result<T> ql::json::read<T>(std::string_view);               \
  extern template ::ql::Result<T> ql::json::from_value<T>(const nlohmann::json&);    \
  extern template std::string ql::json::write<T>(const T&)

#define QL_JSON_INSTANTIATE_RECORD(T)                                         \
  template ::ql::Result<T> ql::json::read<T>(std::string_view);               \
  template ::ql::Result<T> ql::json::from_value<T>(const nlohmann::json&);    \
  template std::string ql::json::write<T>(const T&)
