import { describe, expect, it } from "vitest";
import { errorDetail, errorText } from "./bridge";
import { saysCloudAway, userWords } from "./user-words";

const UNREACHABLE = "Quillory cannot be reached. Check your internet connection, then try again.";
const UNREADABLE = "Quillory sent an answer this program could not read. Try again in a moment.";

describe("a failure's raw text in the user's words", () => {
  it.each([
    ["upload_recording: the command did not answer in time", "The program did not finish this in time. Try again."],
    ["list_quillory_folders: the command ended without an answer", "The program stopped before it finished this. Try again."],
    ["Command list_quillory_folders is not available yet", "This program cannot do that yet. Update it, then try again."],
    ["Failed to parse JSON: EOF while parsing a string at line 1 column 12", UNREADABLE],
    ["Failed to deserialize response: invalid type: null, expected struct WorkspacesReply", UNREADABLE],
    ["Expected array response", UNREADABLE],
    ["Empty response from server", UNREADABLE],
    ["Request failed: Failed to connect to 127.0.0.1 port 36739 after 0 ms: Couldn't connect to server", UNREACHABLE],
    ["Failed to connect to 127.0.0.1 port 36739 after 0 ms: Couldn't connect to server", UNREACHABLE],
    ["Request failed: Could not resolve host: auth.quillory.com", UNREACHABLE],
    ["Request failed: Operation timed out after 30001 milliseconds", "Quillory did not answer in time. Check your internet connection, then try again."],
    ["Failed to read response: Connection reset by peer", "The connection to Quillory broke off. Try again."],
    ["GraphQL request failed with status 503 Service Unavailable", "Quillory has a problem of its own right now. Try again later."],
    ["GraphQL request failed with status 401 Unauthorized", "Quillory refused the request. Sign in to Quillory again, then try again."],
    ["no script for GET /v3/rest/integration-providers/oauth2-url", "Quillory does not have what was asked for. Refresh, then try again."],
    // The HTTP client's sentence behind a caller's words, and a live socket's end.
    ["Network error: error sending request for url (http://127.0.0.1:40123/v3/rest/calendar/events): Failed to connect to 127.0.0.1 port 40123 after 0 ms: Couldn't connect to server", UNREACHABLE],
    ["Create recording request failed: error sending request for url (http://127.0.0.1:40123/v3/rest/recordings): Failed to connect to 127.0.0.1 port 40123 after 0 ms: Couldn't connect to server", UNREACHABLE],
    ["User info request failed with status 401 Unauthorized", "Quillory refused the request. Sign in to Quillory again, then try again."],
    ["WebSocket read failed: End of file", "The connection to Quillory broke off. Try again."],
    ["WebSocket error: WebSocket read failed: End of file", "The connection to Quillory broke off. Try again."],
    ["Chunk 1 upload failed with status 503 Service Unavailable", "The upload stopped. Quillory has a problem of its own right now. Try again later."],
    // An upload's piece cut off or left hanging, and the other steps of an upload that got no answer.
    ["Chunk 1 upload request failed", "The upload stopped. The connection to Quillory broke off. Try again."],
    ["Chunk 12 upload request failed", "The upload stopped. The connection to Quillory broke off. Try again."],
    ["Upload status request failed", "The upload stopped. The connection to Quillory broke off. Try again."],
    ["Could not query resumable upload position", "The upload stopped. The connection to Quillory broke off. Try again."],
    ["Upload status failed with status 502 Bad Gateway", "The upload stopped. Quillory has a problem of its own right now. Try again later."],
    ["Could not resume upload session: status 500 Internal Server Error", "The upload stopped. Quillory has a problem of its own right now. Try again later."],
  ])("%j", (raw, words) => {
    expect(userWords(raw)).toBe(words);
    expect(errorText(new Error(raw))).toBe(words);
  });

  it.each([
    "Sign in to open this Collection",
    "Quillory request failed. Please try again.",
    "Local auth failed: Hasura could not authenticate via webhook. Start this qlapp worktree's auth-api target (`pnpm auth-api:dev`) with its generated local-stack environment, and ensure the worktree's Keycloak, Hasura, and Postgres services are running.",
    "Permission denied: This workspace is not yours",
  ])("a text already written for users stays: %j", (text) => {
    expect(userWords(text)).toBe(text);
  });
});

describe("a failure's detail under its title", () => {
  it.each([
    ["Failed to start Notion connect flow", "Failed to start Notion connect flow: no script for GET /v3/rest/integration-providers/oauth2-url", "Quillory does not have what was asked for. Refresh, then try again."],
    ["Failed to start Notion connect flow", "Failed to start Notion connect flow: Notion is not connected", "Notion is not connected"],
    ["Failed to save default Notion connection", "Request failed: Couldn't connect to server", UNREACHABLE],
  ])("under %j, %j says %j", (title, raw, detail) => {
    expect(errorDetail(title, new Error(raw))).toBe(detail);
  });
});

describe("words of a cloud that could not be reached", () => {
  it.each([
    // Quillory's own address, on its host or the local stack's.
    ["Network error: error sending request for url (https://api.quillory.com/v3/rest/recorder/credits): Failed to connect to api.quillory.com port 443 after 3 ms: Couldn't connect to server", UNREACHABLE, true],
    ["Summarization with Quillory Agent (your configured engine) failed: Network error: error sending request for url (http://127.0.0.1:40123/v3/rest/recorder/credits): Failed to connect to 127.0.0.1 port 40123 after 0 ms: Couldn't connect to server", UNREACHABLE, true],
    // Another service's address is not Quillory's.
    ["Summarization with Ollama (your configured engine) failed: Network error: error sending request for url (http://localhost:11434/api/chat): Failed to connect to localhost port 11434 after 0 ms: Couldn't connect to server", "localhost:11434 cannot be reached. Check your internet connection, then try again.", false],
    ["Network error: error reading response body from url (https://api.openai.com/v1/chat/completions): Connection reset by peer", "The connection to api.openai.com broke off. Try again.", false],
  ])("%j", (raw, words, away) => {
    expect(userWords(raw)).toBe(words);
    expect(saysCloudAway(userWords(raw))).toBe(away);
  });

  it.each([
    ["The connection to Quillory was lost and could not be restored, so live transcription stopped.", true],
    ["The live transcript was saved, but the final audio pass failed: Quillory transcription failed: Network error: Quillory could not be reached. Check your internet connection, then try again.", true],
    ["Quillory did not answer within 30 seconds. Check your connection, then try again.", true],
    ["Quillory has a problem of its own right now. Try again later.", false],
    ["Local AI timed out after 76s. Try a shorter summary.", false],
  ])("%j says the cloud is away: %j", (text, away) => {
    expect(saysCloudAway(text)).toBe(away);
  });
});
