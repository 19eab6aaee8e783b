// The one place where a failure's raw text (the transport's, the JSON
// reader's, a command's own time limit) becomes what a user can act on:
// what failed and what to do. Texts already written for users pass
// unchanged; the raw one goes to the log, where it helps whoever reads it.

const UNREACHABLE = "Quillory cannot be reached. Check your internet connection, then try again.";
const TOO_SLOW = "Quillory did not answer in time. Check your internet connection, then try again.";
const UNREADABLE = "Quillory sent an answer this program could not read. Try again in a moment.";
const BROKE_OFF = "The connection to Quillory broke off. Try again.";

function statusWords(status: number): string {
  if (status === 401 || status === 403) return "Quillory refused the request. Sign in to Quillory again, then try again.";
  if (status === 404 || status === 410) return "Quillory does not have what was asked for. Refresh, then try again.";
  if (status === 429) return "Quillory is busy with too many requests. Wait a few minutes, then try again.";
  if (status >= 500) return "Quillory has a problem of its own right now. Try again later.";
  return `Quillory could not answer the request (HTTP status ${status}). Try again later.`;
}

// A connection's own failure, as the HTTP library words it.
function transportWords(detail: string): string | null {
  if (/timed? ?out|time-?out|did not answer in time/i.test(detail)) return TOO_SLOW;
  if (/could(n't| not) (connect|resolve)|failed to connect|connection refused|resolving|name or service not known|host not found|network is unreachable|no route to host/i.test(detail)) return UNREACHABLE;
  if (/connection (reset|closed|was reset)|broken pipe|empty reply|recv failure|send failure|partial file|end of file|stream truncated/i.test(detail)) return BROKE_OFF;
  if (/ssl|tls|certificate/i.test(detail)) return "A secure connection to Quillory could not be made. Check the computer's date and time, then try again.";
  return null;
}

const RULES: [RegExp, (m: RegExpMatchArray) => string | null][] = [
  // The window shell's limit on a command: the command's name is for the log.
  [/^[a-z][a-z0-9_]*: the command did not answer in time$/, () => "The program did not finish this in time. Try again."],
  [/^[a-z][a-z0-9_]*: the command ended without an answer$/, () => "The program stopped before it finished this. Try again."],
  [/^Command [a-z][a-z0-9_]* (not found|is not available yet)$/, () => "This program cannot do that yet. Update it, then try again."],
  [/^(Request failed|Failed to read response): (.*)$/s, (m) => transportWords(m[2] ?? "") ?? (m[1] === "Request failed" ? UNREACHABLE : UNREADABLE)],
  [/^Failed to (parse JSON|deserialize response): /, () => UNREADABLE],
  [/^(Expected array response|Empty response from server)$/, () => UNREADABLE],
  [/^(?:GraphQL|User info) request failed with status (\d{3})/, (m) => statusWords(Number(m[1]))],
  // A step of an upload, refused: what the cloud said, by its status.
  [/^(?:(?:Chunk \d+ upload|Create recording|Create upload|Complete upload|Finalize upload|Upload status) failed with|Could not resume upload session:) status (\d{3})/, (m) => `The upload stopped. ${statusWords(Number(m[1]))}`],
  // A step of an upload that got no answer (a piece cut off or left hanging).
  [/^(?:Chunk \d+ upload request failed|Upload status request failed|Could not query resumable upload position)$/, () => `The upload stopped. ${BROKE_OFF}`],
  // The HTTP client's own sentence, wherever a caller put it.
  [/error (?:sending request for|reading response body from) url \(([^)]*)\): (.*)$/s, (m) => hostWords(m[1] ?? "", transportWords(m[2] ?? "") ?? UNREACHABLE)],
  // A live socket's end as the socket library words it.
  [/WebSocket (?:read|send|connect|handshake) failed: (.*)$/s, (m) => transportWords(m[1] ?? "") ?? BROKE_OFF],
  [/^no script for [A-Z]+ /, () => statusWords(404)],
  // The database engine's own words for the library's file.
  [/\bdatabase (table )?is locked\b/, () => "The library is busy with other work. Try again in a moment."],
  [/\bdatabase or disk is full\b/, () => "The disk is full, so the library could not be changed. Free some space, then try again."],
  [/\b(database disk image is malformed|file is not a database|disk I\/O error)\b/, () => "The library's file could not be read. Try again; if it keeps failing, quit the program and start it again."],
  // The HTTP library's text, with nothing before it.
  [/^(Failed to connect to|Could not resolve host|Couldn't connect to server|Connection refused|Operation timed out)/, (m) => transportWords(m[0])],
];

/** `text` in a user's words: itself when it already is. */
export function userWords(text: string): string {
  for (const [pattern, words] of RULES) {
    const m = text.match(pattern);
    if (!m) continue;
    const said = words(m);
    if (!said) continue;
    console.warn("[UserWords] A failure's own text:", text);
    return said;
  }
  return text;
}

// ---- the cloud away ----

// Quillory's own addresses: its hosts, and the paths of its API, GraphQL
// and sign-in on any host (the local stack's among them).
const QUILLORY_URL = /^[a-z]+:\/\/(?:[^/]*\.)?quillory\.com(?::\d+)?(?:\/|$)|^[a-z]+:\/\/[^/]+\/(?:v3\/rest|v1\/graphql|realms)\//i;

// `words` about Quillory said of the host `url` names when it is another
// service's (a local model server, a provider): it is not Quillory that
// could not be reached.
function hostWords(url: string, words: string): string {
  if (QUILLORY_URL.test(url)) return words;
  const host = /^[a-z]+:\/\/([^/]+)/i.exec(url)?.[1];
  return host ? words.replaceAll("Quillory", host) : words;
}

// The words (the rules' above and the core's own) for a request that got no
// answer from Quillory: what they tell the user holds only until the cloud
// answers again.
const CLOUD_AWAY = /Quillory (?:cannot|could not) be reached|Quillory did not answer (?:in time|within)|connection to Quillory (?:broke off|was lost)/i;

/** Whether `text`, in the user's words, says Quillory could not be reached. */
export function saysCloudAway(text: string | null | undefined): boolean {
  return !!text && CLOUD_AWAY.test(text);
}
