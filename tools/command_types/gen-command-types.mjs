#!/usr/bin/env node
// Writes the front end's command types from the core's command table.
//
// The table (src/commands/command_table.cpp, with the cloud workspace's part
// in cloud_command_table.cpp beside it: every *command_table.cpp there) is
// the one list of the commands
// the front end may call: each line names the command, the payload keys its
// runner reads with their kinds and whether they are optional, and the body
// it calls. This tool reads that list and writes, for the front end's type
// check, every command's argument object and its reply: the body's declared
// type with the records it names (read from their declarations in any
// header under src/, see cpp-declarations.mjs and reply-types.mjs), or, for
// a body that builds its reply as a JSON value itself, the shape the front
// end's list of such replies gives (frontend/shell/hand-built-replies.ts). A
// misspelt command or argument in the front end then fails the type check
// instead of failing at run time, and a reply is used as the core writes it.
//
// The table is read as the data it is, not as C++: a line that takes a form
// this reader does not know stops the build with its line number, so the
// reader and the table stay in step. So does a reply it cannot type, and a
// body building its reply by hand that the list does not describe.
//
// Usage: node gen-command-types.mjs <repository root> <output .ts file>
// The output is rewritten only when its text changes.

import { readFileSync, readdirSync, writeFileSync, mkdirSync, existsSync } from "node:fs";
import path from "node:path";
import { DeclarationError, scanSources } from "./cpp-declarations.mjs";
import { propertyName, ReplyTypes } from "./reply-types.mjs";

const [root, output] = process.argv.slice(2);
if (!root || !output) {
  console.error("usage: gen-command-types.mjs <repository root> <output .ts file>");
  process.exit(2);
}

// The main table first, then its parts in name order, as command_table()
// lists them.
const tableDir = path.join(root, "src", "commands");
const tablePaths = readdirSync(tableDir)
  .filter((name) => name.endsWith("command_table.cpp"))
  .sort((a, b) => (a === "command_table.cpp" ? -1 : b === "command_table.cpp" ? 1 : a.localeCompare(b)))
  .map((name) => path.join(tableDir, name));

class TableError extends Error {}

// ---- reading the table ----

function stripComments(text) {
  // Keeps line breaks so positions still give the right line.
  let out = "";
  for (let i = 0; i < text.length; ) {
    if (text[i] === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== '"') j += text[j] === "\\" ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j + 1;
    } else if (text.startsWith("//", i)) {
      while (i < text.length && text[i] !== "\n") i++;
    } else if (text.startsWith("/*", i)) {
      const end = text.indexOf("*/", i + 2);
      const chunk = text.slice(i, end < 0 ? text.length : end + 2);
      out += chunk.replace(/[^\n]/g, " ");
      i = end < 0 ? text.length : end + 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

function lineOf(text, index) {
  let line = 1;
  for (let i = 0; i < index; i++) if (text[i] === "\n") line++;
  return line;
}

function tokenize(text, offset, source) {
  const tokens = [];
  const re = /\s+|"((?:[^"\\]|\\.)*)"|([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)|(&)|([{}(),<>])|(.)/gy;
  re.lastIndex = offset;
  let m;
  while ((m = re.exec(source)) !== null) {
    const at = m.index;
    if (m[1] !== undefined) tokens.push({ t: "str", v: m[1], at });
    else if (m[2] !== undefined) tokens.push({ t: "id", v: m[2], at });
    else if (m[3] !== undefined) tokens.push({ t: "&", v: "&", at });
    else if (m[4] !== undefined) tokens.push({ t: m[4], v: m[4], at });
    else if (m[5] !== undefined) tokens.push({ t: "other", v: m[5], at });
    if (re.lastIndex >= text) break;
  }
  return tokens;
}

function parseTable(source, tablePath) {
  const start = source.indexOf("kCommandLines[] = {");
  if (start < 0) throw new TableError("the command table (kCommandLines) was not found");
  const open = source.indexOf("{", start);
  // The list ends at the first "};" at the start of a line after it.
  const close = source.indexOf("\n};", open);
  if (close < 0) throw new TableError("the command table does not end");
  const tokens = tokenize(close + 2, open, source);
  let p = 0;
  const fail = (what) => {
    const tok = tokens[Math.min(p, tokens.length - 1)];
    throw new TableError(`${path.relative(root, tablePath)}:${lineOf(source, tok.at)}: ${what} (found "${tok.v}")`);
  };
  const peek = () => tokens[p];
  const take = (type) => {
    if (peek()?.t !== type) fail(`expected "${type}"`);
    return tokens[p++];
  };

  // value := STRING | "&"? IDENT ["<" raw ">"] ["(" values ")"] | "{" values "}"
  function value() {
    const tok = peek();
    if (!tok) fail("the table ends early");
    if (tok.t === "str") {
      p++;
      return { kind: "str", v: tok.v, at: tok.at };
    }
    if (tok.t === "{") {
      p++;
      const items = list("}");
      return { kind: "brace", items, at: tok.at };
    }
    if (tok.t === "&") p++;
    const name = take("id").v;
    let targs = null;
    if (peek()?.t === "<") {
      const from = peek().at + 1;
      let depth = 0;
      do {
        if (peek().t === "<") depth++;
        else if (peek().t === ">") depth--;
        p++;
      } while (depth > 0 && p < tokens.length);
      targs = source.slice(from, tokens[p - 1].at).trim();
    }
    if (peek()?.t === "(") {
      p++;
      return { kind: "call", name, targs, args: list(")"), at: tok.at };
    }
    return { kind: "id", name, targs, at: tok.at };
  }
  function list(end) {
    const items = [];
    while (peek()?.t !== end) {
      items.push(value());
      if (peek()?.t === ",") p++;
      else if (peek()?.t !== end) fail(`expected "," or "${end}"`);
    }
    p++;
    return items;
  }

  take("{");
  const lines = list("}");
  return lines.map((line) => {
    const at = line.at ?? line.items?.[0]?.at;
    const where = `${path.relative(root, tablePath)}${at === undefined ? "" : `:${lineOf(source, at)}`}: the line of ${line.items?.[0]?.v ?? "an unnamed command"}`;
    if (line.kind !== "brace" || line.items.length !== 4) throw new TableError(`${where}: expected {name, mode, {args}, body}`);
    const [name, mode, args, run] = line.items;
    if (name.kind !== "str") throw new TableError(`${where}: the name is not a text`);
    if (mode.kind !== "id" || !["kInline", "kRuntime", "kModelWork", "kUserDialog", "kSpeechWork"].includes(mode.name)) throw new TableError(`${where}: unknown mode`);
    if (args.kind !== "brace") throw new TableError(`${where}: the arguments are not a list`);
    let bodyName = null;
    if (run.kind === "id" && run.name === "not_yet") bodyName = null;
    else if (run.kind === "call" && run.name === "body" && run.targs) bodyName = run.targs.replace(/^&/, "").replace(/^bodies::/, "");
    else throw new TableError(`${where}: the body is neither body<&fn>() nor not_yet`);
    return { name: name.v, args: args.items.map((a) => argument(a, where)), body: bodyName };
  });
}

// ---- argument kinds ----

function enumerationChoices(source) {
  const choices = new Map();
  const re = /constexpr\s+std::string_view\s+(k[A-Za-z0-9_]+)\[\]\s*=\s*\{([^}]*)\}/g;
  let m;
  while ((m = re.exec(source)) !== null) {
    choices.set(m[1], [...m[2].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((c) => c[1]));
  }
  return choices;
}

let CHOICES = new Map();

const SIMPLE_KINDS = {
  kString: "string",
  kBool: "boolean",
  kU32: "number",
  kI32: "number",
  kI64: "number",
  kU64: "number",
  kF64: "number",
  kJson: "unknown",
  kStringList: "string[]",
  kJsonList: "unknown[]",
  kByteList: "number[]",
};

function tsValueType(type, where) {
  if (type.kind === "id" && SIMPLE_KINDS[type.name]) return SIMPLE_KINDS[type.name];
  if (type.kind === "call" && type.name === "record") {
    // A record travels as an object or as the array of its members.
    return { record: type.args[0]?.v ?? "record", ts: "CommandRecord" };
  }
  if (type.kind === "call" && type.name === "record_list") {
    return { record: type.args[0]?.v ?? "record", ts: "CommandRecord[]" };
  }
  if (type.kind === "call" && type.name === "enumeration") {
    const names = CHOICES.get(type.args[1]?.name);
    if (!names) throw new TableError(`${where}: the choices of enumeration ${type.args[0]?.v} were not found`);
    return names.map((n) => JSON.stringify(n)).join(" | ");
  }
  throw new TableError(`${where}: unknown argument kind`);
}

function argument(arg, where) {
  if (arg.kind !== "call") throw new TableError(`${where}: an argument is not a call`);
  switch (arg.name) {
    case "app_arg":
    case "window_arg":
    case "state_arg":
    case "pending_state_arg":
      return null; // supplied by the core, not by the payload
    case "req":
    case "opt": {
      const [key, type] = arg.args;
      if (key?.kind !== "str" || !type) throw new TableError(`${where}: ${arg.name}(key, kind) expected`);
      const ts = tsValueType(type, `${where}, argument ${key.v}`);
      return { key: key.v, optional: arg.name === "opt", ts: typeof ts === "string" ? ts : ts.ts, record: ts.record };
    }
    default:
      throw new TableError(`${where}: unknown argument form ${arg.name}`);
  }
}

// ---- replies, from the bodies' declarations ----

// A body that builds its reply as a JSON value of its own says its shape in
// the front end's list of such replies; every other reply is read from the
// body's declared type.
const handBuiltPath = path.join(root, "frontend", "shell", "hand-built-replies.ts");
const HAND_BUILT = "HandBuiltReplies";

/** The commands the list describes, and the generated types it names. */
function readHandBuilt() {
  if (!existsSync(handBuiltPath)) return { commands: new Map(), imports: [] };
  const text = stripComments(readFileSync(handBuiltPath, "utf8"));
  const where = path.relative(root, handBuiltPath);
  const start = text.indexOf(`export interface ${HAND_BUILT} {`);
  if (start < 0) throw new TableError(`${where}: export interface ${HAND_BUILT} was not found`);
  const commands = new Map();
  let depth = 0;
  let line = lineOf(text, start);
  for (let i = text.indexOf("{", start); i < text.length; i++) {
    const c = text[i];
    if (c === "\n") line++;
    else if (c === "{" || c === "(" || c === "[") depth++;
    else if (c === "}" || c === ")" || c === "]") {
      depth--;
      if (depth === 0) break;
    } else if (depth === 1 && /[A-Za-z_]/.test(c) && /[\s{;]$/.test(text.slice(i - 1, i))) {
      const m = /^([A-Za-z_][A-Za-z0-9_]*)\??\s*:/.exec(text.slice(i));
      if (m) {
        commands.set(m[1], line);
        i += m[1].length - 1;
      }
    }
  }
  const imports = [];
  for (const m of text.matchAll(/import\s+type\s*\{([^}]*)\}\s*from\s*"\.\/generated\/commands"/g)) {
    imports.push(...m[1].split(",").map((n) => n.trim()).filter(Boolean));
  }
  return { commands, imports };
}

/**
 * Every command's reply type, and the records they name. A reply that cannot
 * be read, or a list entry that does not match a body, stops the build: all
 * such faults are reported at once.
 */
function replyTypes(commands, scan, handBuilt) {
  const types = new ReplyTypes(scan);
  types.reserve("CommandRecord", "CommandArgs", "CommandReplies", "CommandName", "PendingCommandName", HAND_BUILT);
  const list = path.relative(root, handBuiltPath);
  const faults = [];
  const replies = new Map();
  const listed = new Set(handBuilt.commands.keys());
  for (const c of commands) {
    listed.delete(c.name);
    if (!c.body) {
      if (handBuilt.commands.has(c.name)) faults.push(`${list}:${handBuilt.commands.get(c.name)}: ${c.name} has no body yet, so no reply to describe`);
      replies.set(c.name, "unknown");
      continue;
    }
    const decl = scan.bodies.get(c.body);
    if (!decl) {
      faults.push(`the body ${c.body} of ${c.name} is declared nowhere under src/ (as "<reply> ${c.body}(Call& call);" in a bodies namespace)`);
      continue;
    }
    const at = `${decl.file}:${decl.line}`;
    try {
      if (ReplyTypes.builtByHand(decl.type)) {
        if (handBuilt.commands.has(c.name)) replies.set(c.name, `${HAND_BUILT}[${JSON.stringify(c.name)}]`);
        else faults.push(`${at}: ${c.body} builds the reply of ${c.name} by hand (${decl.type}): describe it in ${list}`);
      } else if (handBuilt.commands.has(c.name)) {
        faults.push(`${list}:${handBuilt.commands.get(c.name)}: ${c.name} is described by hand, but its body's reply is a type the generator reads (${decl.type}, ${at})`);
      } else {
        replies.set(c.name, types.reply(decl.type, decl.scope));
      }
    } catch (error) {
      if (!(error instanceof DeclarationError)) throw error;
      faults.push(`${at}: the reply of ${c.name}: ${error.message}`);
    }
  }
  for (const name of listed) faults.push(`${list}:${handBuilt.commands.get(name)}: ${name} is no command of the table`);
  for (const name of handBuilt.imports) {
    try {
      const found = types.byDeclaredName(name);
      if (found.error) faults.push(`${list}: it imports ${name}: ${found.error}`);
      else if (found.tsName !== name) faults.push(`${list}: it imports ${name}, which is written as ${found.tsName} (another record has its name)`);
    } catch (error) {
      if (!(error instanceof DeclarationError)) throw error;
      faults.push(`${list}: it imports ${name}: ${error.message}`);
    }
  }
  if (faults.length) throw new TableError(faults.join("\n  "));
  return { replies, definitions: types.definitions() };
}

// ---- writing ----

function render(commands, { replies, definitions }, handBuilt) {
  const out = [];
  out.push("// Generated from the core's command table by tools/command_types/gen-command-types.mjs.");
  out.push("// Do not edit: the build writes it again.");
  out.push("");
  if (handBuilt.commands.size) {
    out.push(`import type { ${HAND_BUILT} } from "../hand-built-replies";`);
    out.push("");
  }
  out.push("/** A record argument: the core reads it as an object or as the array of its members. */");
  out.push("export type CommandRecord = object;");
  out.push("");
  if (definitions.length) {
    out.push("// ---- the records the core writes in replies, as its JSON codec writes them ----");
    out.push("");
    for (const d of definitions) {
      out.push(d);
      out.push("");
    }
  }
  out.push("/** Every command's argument object, keyed by command name. */");
  out.push("export interface CommandArgs {");
  for (const c of commands) {
    const args = c.args.filter(Boolean);
    if (args.length === 0) {
      out.push(`  ${c.name}: Record<string, never>;`);
      continue;
    }
    out.push(`  ${c.name}: {`);
    for (const a of args) {
      const note = a.record ? ` // ${a.record}` : "";
      out.push(`    ${propertyName(a.key)}${a.optional ? "?" : ""}: ${a.ts}${a.optional ? " | null" : ""};${note}`);
    }
    out.push("  };");
  }
  out.push("}");
  out.push("");
  out.push("/** The reply of each command: its body's declared type, or its entry among the replies built by hand; unknown for a command without a body. */");
  out.push("export interface CommandReplies {");
  for (const c of commands) out.push(`  ${c.name}: ${replies.get(c.name)};`);
  out.push("}");
  out.push("");
  out.push("export type CommandName = keyof CommandArgs;");
  out.push("");
  const pending = commands.filter((c) => !c.body).map((c) => JSON.stringify(c.name));
  out.push("/** Commands the table lists whose body has not landed: they answer \"Command {name} is not available yet\". */");
  out.push(`export type PendingCommandName =${pending.length ? "" : " never;"}`);
  pending.forEach((n, i) => out.push(`  | ${n}${i === pending.length - 1 ? ";" : ""}`));
  out.push("");
  return out.join("\n");
}

try {
  const commands = [];
  for (const tablePath of tablePaths) {
    const source = stripComments(readFileSync(tablePath, "utf8"));
    CHOICES = enumerationChoices(source);
    commands.push(...parseTable(source, tablePath));
  }
  const seen = new Set();
  for (const c of commands) {
    if (seen.has(c.name)) throw new TableError(`the command ${c.name} is listed twice`);
    seen.add(c.name);
  }
  const handBuilt = readHandBuilt();
  const text = render(commands, replyTypes(commands, scanSources(root), handBuilt), handBuilt);
  const old = existsSync(output) ? readFileSync(output, "utf8") : null;
  if (old !== text) {
    mkdirSync(path.dirname(output), { recursive: true });
    writeFileSync(output, text);
  }
} catch (error) {
  if (error instanceof TableError || error instanceof DeclarationError) {
    console.error(`gen-command-types: ${error.message}`);
    process.exit(1);
  }
  throw error;
}
