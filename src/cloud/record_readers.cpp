// The readers of the workspace replies, compiled once here.

#include "cloud/calendar_records.hpp"
#include "cloud/people_records.hpp"
#include "cloud/recording_records.hpp"
#include "cloud/series_records.hpp"
#include "cloud/canonical_records.hpp"

// Each type named here gets its JSON code instantiated in this one source. The raw event,
// recording and attendee rows are named on their own beside the whole replies, so each can also be
// read by itself.
QL_JSON_INSTANTIATE_RECORD(ql::cloud::CalendarEventsGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::RawCalendarEvent);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::PeoplePickerGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::RecordingsGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::PaginatedRecordingsGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::RawRecording);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::RawAttendee);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::SeriesDirectoryGraphQlResponse);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::CanonicalSnapshotGraphQlResponse);
