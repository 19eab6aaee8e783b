/*
 * Folds harvested recording cards and Collections into one row for each (type, id) pair. The cards
 * come first: while a recording's own row is built, the people and companies on it are added to or
 * updated in a map shared by the whole run. Collections follow as folder rows. The ordered map
 * both removes duplicates and sorts, so the last step just moves its rows out.
 */
#include "workspace/catalog_rows.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <set>

#include "core/text.hpp"
#include "json/time.hpp"

namespace ql::workspace {
namespace catalog_rows_detail {

using Key = std::pair<std::string, std::string>;
using Row = db::CloudSearchCatalogRow;

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Trimmed, non-empty and not yet in `list` (ignoring ASCII case).
void add_unique(std::vector<std::string>& list, std::string_view candidate) {
  const auto text = text::trim_white_space(candidate);
  if (text.empty()) return;
  if (std::any_of(list.begin(), list.end(), [&](const std::string& s) { return same_ignoring_ascii_case(s, text); }))
    return;
  list.emplace_back(text);
}

// A missing or blank part leaves no stray space: " Ada " without a last name gives "Ada".
std::string full_name(const cloud::CloudPerson& person) {
  std::string name;
  for (const auto& part : {person.firstName, person.lastName}) {
    if (!part) continue;
    const auto trimmed = text::trim_white_space(*part);
    if (trimmed.empty()) continue;
    if (!name.empty()) name += ' ';
    name += trimmed;
  }
  return name;
}

// The later of two display times: an instant when both parse, else the
// greater text; a tie keeps `current`.
bool later(const std::string& candidate, const std::string& current) {
  // Offsets make text order misleading: on the same day 01:00+02:00 is earlier than 00:00Z, though
  // its text is greater.
  auto a = json::parse_rfc3339(candidate);
  auto b = json::parse_rfc3339(current);
  if (a && b) return a->instant > b->instant;
  return candidate > current;
}

Row company_row(const cloud::CloudCompany& company) {
  Row row;
  row.entity_type = "company";
  row.entity_id = company.id;
  row.title = company.name;
  row.company_names = {company.name};
  if (company.domain) row.company_domains = {*company.domain};
  return row;
}

}  // namespace catalog_rows_detail

std::vector<db::CloudSearchCatalogRow> build_catalog_rows(const std::vector<cloud::CloudRecordingCard>& cards,
                                                          const std::vector<CloudFolder>& collections) {
  using namespace catalog_rows_detail;
  std::map<Key, Row> rows;
  for (const auto& card : cards) {
    // The first time present wins, and the same value dates the recording's row and the people on
    // it.
    const std::string display = card.displayTs    ? *card.displayTs
                                : card.recordedAt ? *card.recordedAt
                                : card.startedAt  ? *card.startedAt
                                                  : card.createdAt;
    std::vector<std::string> participants;
    // Kept per card: a person listed twice on one card counts once, on three cards three times.
    std::set<std::string> people_seen;
    for (const auto& attendee : card.attendees) {
      if (attendee.person) {
        const auto& person = *attendee.person;
        const auto name = full_name(person);
        // An attendee whose person has a blank name leaves no trace: no participant, no row and no
        // count.
        if (name.empty()) continue;
        add_unique(participants, name);
        // The name was added before this test, so one id under two names still lists both among
        // the participants.
        if (!people_seen.insert(person.id).second) continue;
        auto [it, created] = rows.try_emplace(Key{"person", person.id});
        auto& row = it->second;
        // Only the first sighting fills in name and company. It also sets the count to 0, which
        // the increment below relies on when it dereferences the optional.
        if (created) {
          row.entity_type = "person";
          row.entity_id = person.id;
          row.title = name;
          if (person.company) {
            row.company_names = {person.company->name};
            if (person.company->domain) row.company_domains = {*person.company->domain};
          }
          row.item_count = 0;
        }
        // Stops at the largest value, as signed overflow would be undefined.
        if (*row.item_count < std::numeric_limits<std::int64_t>::max()) ++*row.item_count;
        if (!row.display_ts || later(display, *row.display_ts)) row.display_ts = display;
      } else if (attendee.screenName) {
        add_unique(participants, attendee.screenName->name);
      }
    }
    Row recording;
    recording.entity_type = "recording";
    recording.entity_id = card.id;
    recording.public_id = card.publicId;
    recording.title = card.title;
    recording.display_ts = display;
    recording.participant_names = std::move(participants);
    for (const auto& company : card.companies) {
      add_unique(recording.company_names, company.name);
      if (company.domain) add_unique(recording.company_domains, *company.domain);
      // The first card naming a company decides its row. A company known only through a person's
      // record gets no row of its own.
      rows.try_emplace(Key{"company", company.id}, company_row(company));
    }
    for (const auto& tag : card.tags) add_unique(recording.tags, tag.name);
    if (card.calendarEvent) recording.calendar_title = card.calendarEvent->title;
    recording.permission = card.permission;
    // Card ids are expected to be unique here: a repeated card would replace its row, yet its
    // people would be counted again.
    rows.insert_or_assign(Key{"recording", card.id}, std::move(recording));
  }
  for (const auto& collection : collections) {
    Row row;
    row.entity_type = "folder";
    row.entity_id = collection.id;
    row.public_id = collection.publicId;
    row.title = collection.name;
    row.display_ts = collection.updatedAt;
    row.collection_names = {collection.name};
    row.permission = collection.permission;
    row.access = collection.permission;
    const auto count = collection.recordingCount.value_or(0);
    // Clamped while still unsigned, so that a huge count can't turn negative in the cast.
    row.item_count = static_cast<std::int64_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    rows.insert_or_assign(Key{"folder", collection.id}, std::move(row));
  }
  std::vector<db::CloudSearchCatalogRow> out;
  out.reserve(rows.size());
  // Key order puts "company" before "folder", "person" and "recording", and sorts by id within
  // each.
  for (auto& [key, row] : rows) out.push_back(std::move(row));
  return out;
}

}  // namespace ql::workspace
