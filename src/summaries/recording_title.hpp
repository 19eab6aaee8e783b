#pragma once
// A recording's title from a model's answer: the prompt that asks for one,
// and the title taken out of what the model wrote around it. Pure
// functions; safe from any thread.

#include <string>
#include <string_view>

namespace ql::summaries {

// The title prompt over the transcript's last 10000 bytes.
std::string title_prompt(std::string_view transcript);
// The model's title answer cleaned: the first line that holds a title (a
// lead-in line ending in ":", a reply to the request ("Okay, ...", "Sure!
// ..."), a sentence about the title or the meeting ("This meeting is
// ...", "It was a short call"), a sentence not written in title case
// (longer than a title, or ended by its mark), a line cut short ("The
// budget for the") and a rule or the request of the title prompt, in its
// words or others ("Output the title"), are passed over; a title that
// begins with such a word stays: "I Think We Can Roadmap"), without its
// quotes, apostrophes and asterisks at both ends, a list's mark, a
// speaker's label wherever it stands ("[Speaker 1]", "Speaker 2:", "Q3
// Review [Speaker 1]") and a label naming it ("Title:", "Suggested
// title:", "Recording:", "Subject:"), cut to 57 characters and "..." when
// longer than 60 characters. With the `transcript` the title was asked
// of, a line is no title either when it names nothing the meeting spoke
// of (no word of its matter: "Recording", "Meeting Transcript"), states a
// number or a date the meeting never said (compared by value, as a
// summary's are), holds the beginning of one of its lines at more than a
// title's length, or begins one after the answer read the transcript
// out. Empty when no line holds one: the recording then keeps its title.
std::string clean_title(std::string_view answer, std::string_view transcript = {});

}  // namespace ql::summaries
