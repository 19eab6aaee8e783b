// The command types generator against small source trees of its own: the
// shapes it gives replies (records, options, lists, enumerations, tagged
// variants, records found wherever their header lives, the replies built by
// hand) and the faults that stop the build.
//
//   node --test tools/command_types/

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const generator = path.join(path.dirname(fileURLToPath(import.meta.url)), "gen-command-types.mjs");

const TABLE = `// A table of the commands.
namespace ql::commands {
constexpr std::string_view kModes[] = {"fast", "slow"};
constexpr TableLine kCommandLines[] = {
    {"get_thing", kRuntime, {}, body<&bodies::get_thing>()},
    {"list_things", kRuntime, {req("limit", kI64), opt("mode", enumeration("Mode", kModes))}, body<&bodies::list_things>()},
    {"get_choice", kInline, {}, body<&bodies::get_choice>()},
    {"get_assignment", kInline, {}, body<&bodies::get_assignment>()},
    {"get_built", kInline, {}, body<&bodies::get_built>()},
    {"stop", kRuntime, {}, body<&bodies::stop>()},
    {"coming", kRuntime, {}, not_yet},
};
}  // namespace ql::commands
`;

const BODIES = `#pragma once
#include "core/nlohmann.hpp"

namespace ql::commands::bodies {

// The thing, from wherever it is kept.
Task<Result<moved::Thing>> get_thing(Call& call);
Task<Result<std::vector<moved::Thing>>> list_things(Call& call);
Result<moved::Choice> get_choice(Call& call);
moved::Assignment get_assignment(Call& call);
Result<nlohmann::json> get_built(Call& call);
Task<Result<void>> stop(Call& call);

}  // namespace ql::commands::bodies
`;

// Deep in a folder of its own: the generator must find it there.
const RECORDS = `#pragma once
#include "json/codec.hpp"

namespace ql::moved {

enum class Choice : std::uint8_t { first, second };
inline auto json_declaration(std::type_identity<Choice>) {
  return ql::json::decl::enumeration<Choice>("Choice", {{Choice::first, "first"}, {Choice::second, "second"}});
}

struct Part {
  std::string name;
  std::array<std::uint8_t, 3> colour{};
};
inline auto json_declaration(std::type_identity<Part>) {
  using namespace ql::json::decl;
  return record<Part>("Part", field("name", &Part::name), field("colour", &Part::colour));
}

struct Base {
  std::string id;
};

struct Thing : Base {
  std::optional<std::string> note;
  std::optional<std::int64_t> size;  // left out when absent
  std::vector<Part> parts;
  std::optional<std::vector<Part>> spare;
  nlohmann::json extra;
  SystemTime at{};
  Choice choice = Choice::first;
  bool operator==(const Thing&) const = default;
};
inline auto json_declaration(std::type_identity<Thing>) {
  using namespace ql::json::decl;
  using T = Thing;
  return record<T>("Thing", field("id", &T::id), field("note", &T::note, defaulted),
                   field("sizeBytes", &T::size, omit_when_none), field("parts", &T::parts),
                   json::Field<T, std::optional<std::vector<Part>>>{"spare", &T::spare, defaulted},
                   field("extra", &T::extra), field("at", &T::at), field("choice", &T::choice));
}

struct AddPart {
  Part part;
};
struct DropPart {};
inline auto json_declaration(std::type_identity<AddPart>) {
  using namespace ql::json::decl;
  return record<AddPart>("AddPart", field("part", &AddPart::part));
}
inline auto json_declaration(std::type_identity<DropPart>) { return json::decl::record<DropPart>("DropPart"); }
using Assignment = std::variant<AddPart, DropPart>;
inline auto json_declaration(std::type_identity<Assignment>) {
  return ql::json::decl::tagged<Assignment>("Assignment", "kind", {"addPart", "dropPart"});
}

}  // namespace ql::moved
`;

const HAND_BUILT = `// Replies built by hand.
export interface HandBuiltReplies {
  /** As the body writes it. */
  get_built: { ok: boolean; count: number };
}
`;

/** A source tree with the given files over the default ones; returns its root. */
function tree(overrides = {}) {
  const root = mkdtempSync(path.join(tmpdir(), "command-types-"));
  const files = {
    "src/commands/command_table.cpp": TABLE,
    "src/commands/bodies/things.hpp": BODIES,
    "src/some/deep/folder/thing_records.hpp": RECORDS,
    "frontend/shell/hand-built-replies.ts": HAND_BUILT,
    ...overrides,
  };
  for (const [name, text] of Object.entries(files)) {
    if (text === null) continue;
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    writeFileSync(path.join(root, name), text);
  }
  return root;
}

function generate(root) {
  const output = path.join(root, "frontend", "shell", "generated", "commands.ts");
  const run = spawnSync(process.execPath, [generator, root, output], { encoding: "utf8" });
  // The records go beside the map, in a file of their own.
  const records = path.join(path.dirname(output), "records.ts");
  const text = existsSync(output) ? readFileSync(output, "utf8") + (existsSync(records) ? readFileSync(records, "utf8") : "") : null;
  return { status: run.status, stderr: run.stderr, text };
}

function withTree(overrides, check) {
  const root = tree(overrides);
  try {
    check(generate(root), root);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

test("types each reply as the core's codec writes it, from a record declared anywhere under src/", () => {
  withTree({}, ({ status, stderr, text }) => {
    assert.equal(status, 0, stderr);
    const interfaceOf = (name) => text.match(new RegExp(`export interface ${name} \\{\\n[\\s\\S]*?\\n\\}`))?.[0];
    assert.equal(
      interfaceOf("Thing"),
      [
        "export interface Thing {",
        "  id: string;",
        "  note: string | null;",
        "  sizeBytes?: number;",
        "  parts: Part[];",
        "  spare: Part[] | null;",
        "  extra: unknown;",
        "  at: string;",
        "  choice: Choice;",
        "}",
      ].join("\n"),
    );
    assert.equal(interfaceOf("Part"), "export interface Part {\n  name: string;\n  colour: number[];\n}");
    assert.equal(text.match(/export interface Part \{/g).length, 1, "a record named by two replies is written once");
    assert.match(text, /export type Choice = "first" \| "second";/);
    assert.match(text, /export type Assignment =\n {2}\| \(\{ kind: "addPart" \} & AddPart\)\n {2}\| \(\{ kind: "dropPart" \} & DropPart\);/);
    assert.match(text, /export interface DropPart \{\n\}/);
    const replies = text.slice(text.indexOf("export interface CommandReplies"));
    for (const line of [
      "get_thing: Thing;",
      "list_things: Thing[];",
      "get_choice: Choice;",
      "get_assignment: Assignment;",
      'get_built: HandBuiltReplies["get_built"];',
      "stop: null;",
      "coming: unknown;",
    ])
      assert.ok(replies.includes(`  ${line}\n`), `${line} in\n${replies}`);
    assert.match(text, /import type \{ HandBuiltReplies \} from "\.\.\/hand-built-replies";/);
    assert.match(text, /list_things: \{\n {4}limit: number;\n {4}mode\?: "fast" \| "slow" \| null;/);
  });
});

// A part of the table kept in a file of its own beside the main one, with an
// enumeration of its own name.
const CLOUD_TABLE = `namespace ql::commands {
namespace {
constexpr std::string_view kPlaces[] = {"near", "far"};
constexpr TableLine kCommandLines[] = {
    {"go_cloud", kRuntime, {req("place", enumeration("Place", kPlaces))}, not_yet},
};
}  // namespace
}  // namespace ql::commands
`;

test("reads the table's parts beside it, each with its own enumerations and its own place in a fault", () => {
  withTree({ "src/commands/cloud_command_table.cpp": CLOUD_TABLE }, ({ status, stderr, text }) => {
    assert.equal(status, 0, stderr);
    assert.match(text, /go_cloud: \{\n {4}place: "near" \| "far";/);
    assert.match(text, /list_things: \{\n {4}limit: number;\n {4}mode\?: "fast" \| "slow" \| null;/);
    assert.match(text, /\| "coming"\n {2}\| "go_cloud";/);
  });
  const cases = [
    {
      what: "a part's line that does not parse",
      files: { "src/commands/cloud_command_table.cpp": CLOUD_TABLE.replace("}, not_yet}", "} not_yet}") },
      says: /src\/commands\/cloud_command_table\.cpp:5: expected "," or "\}"/,
    },
    {
      what: "a command both the table and a part list",
      files: { "src/commands/cloud_command_table.cpp": CLOUD_TABLE.replace('"go_cloud"', '"stop"') },
      says: /the command stop is listed twice/,
    },
  ];
  for (const { what, files, says } of cases) {
    withTree(files, ({ status, stderr, text }) => {
      assert.equal(status, 1, `${what}: exit status (${stderr})`);
      assert.match(stderr, says, what);
      assert.equal(text, null, `${what}: nothing written`);
    });
  }
});

test("stops the build, saying where, on a reply it cannot type or a list that does not match the bodies", () => {
  const cases = [
    {
      what: "a body that builds its reply by hand and is not described",
      files: { "frontend/shell/hand-built-replies.ts": "export interface HandBuiltReplies {\n}\n" },
      says: /src\/commands\/bodies\/things\.hpp:11: get_built builds the reply of get_built by hand \(Result<nlohmann::json>\): describe it in frontend\/shell\/hand-built-replies\.ts/,
    },
    {
      what: "a described reply whose body's type the generator reads",
      files: { "frontend/shell/hand-built-replies.ts": HAND_BUILT.replace("get_built:", "get_thing: unknown;\n  get_built:") },
      says: /hand-built-replies\.ts:\d+: get_thing is described by hand, but its body's reply is a type the generator reads \(Task<Result<moved::Thing>>, src\/commands\/bodies\/things\.hpp:7\)/,
    },
    {
      what: "a described reply of no command",
      files: { "frontend/shell/hand-built-replies.ts": HAND_BUILT.replace("get_built:", "get_gone: null;\n  get_built:") },
      says: /hand-built-replies\.ts:\d+: get_gone is no command of the table/,
    },
    {
      what: "a reply naming a struct the codec does not declare",
      files: { "src/some/deep/folder/thing_records.hpp": RECORDS.replace(/inline auto json_declaration\(std::type_identity<Thing>\) \{[\s\S]*?\n\}\n/, "") },
      says: /things\.hpp:7: the reply of get_thing: ql::moved::Thing has no json_declaration, so the core cannot write it/,
    },
    {
      what: "a reply naming a type declared nowhere",
      files: { "src/commands/bodies/things.hpp": BODIES.replace("Result<moved::Choice>", "Result<moved::Lost>") },
      says: /the reply of get_choice: the type moved::Lost \(seen from ql::commands::bodies\) is declared nowhere under src\//,
    },
    {
      what: "a table line in a form the reader does not know",
      files: { "src/commands/command_table.cpp": TABLE.replace('{"stop", kRuntime, {}, body<&bodies::stop>()},', '{"stop", kRuntime, {}, body<&bodies::stop>(), extra},') },
      says: /src\/commands\/command_table\.cpp:10: the line of stop: expected \{name, mode, \{args\}, body\}/,
    },
    {
      what: "a table line that does not parse",
      files: { "src/commands/command_table.cpp": TABLE.replace('{"coming", kRuntime, {}, not_yet},', '{"coming", kRuntime, {} not_yet},') },
      says: /src\/commands\/command_table\.cpp:11: expected "," or "\}"/,
    },
  ];
  for (const { what, files, says } of cases) {
    withTree(files, ({ status, stderr, text }) => {
      assert.equal(status, 1, `${what}: exit status (${stderr})`);
      assert.match(stderr, says, what);
      assert.equal(text, null, `${what}: nothing written`);
    });
  }
});

// The database layer spells the codec's instant as a nanosecond sys_time of
// its own name; a reply with one is text like any other instant.
const ROW_RECORDS = `#pragma once
#include "json/codec.hpp"

namespace ql::rows {
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;
struct Row {
  UtcTime created_at{};
  std::optional<UtcTime> archived_at;
};
inline auto json_declaration(std::type_identity<Row>) {
  using namespace ql::json::decl;
  return record<Row>("Row", field("created_at", &Row::created_at), field("archived_at", &Row::archived_at));
}
}  // namespace ql::rows
`;

test("types an instant the way the database layer spells it as RFC 3339 text", () => {
  withTree(
    {
      "src/rows/row.hpp": ROW_RECORDS,
      "src/commands/bodies/things.hpp": BODIES.replace("Task<Result<moved::Thing>> get_thing", "Task<Result<std::optional<rows::Row>>> get_thing"),
    },
    ({ status, stderr, text }) => {
      assert.equal(status, 0, stderr);
      assert.match(text, /export interface Row \{\n {2}created_at: string;\n {2}archived_at: string \| null;\n\}/);
      assert.match(text, /\n {2}get_thing: Row \| null;\n/);
    },
  );
});
