#!/usr/bin/env node
// Writes the front end's command types from the core's command table.
//
// The table (src/commands/command_table.cpp) is the one list of the commands
// the front end may call: each line names the command, the payload keys its
// runner reads with their kinds and whether they are optional, and the body
// it calls. This tool reads that list and writes, for the front end's type
// check, every command's argument object and, where the body's declaration
// says it, its reply. A misspelt command or argument in the front end then
// fails the type check instead of failing at run time.
//
// The table is read as the data it is, not as C++: a line that takes a form
// this reader does not know stops the build with its line number, so the
// reader and the table stay in step.
//
// Usage: node gen-command-types.mjs <repository root> <output .ts file>
// The output is rewritten only when its text changes.

import { readFileSync, readdirSync, writeFileSync, mkdirSync, existsSync } from "node:fs";
import path from "node:path";

const [root, output] = process.argv.slice(2);
if (!root || !output) {
  console.error("usage: gen-command-types.mjs <repository root> <output .ts file>");
  process.exit(2);
}

const tablePath = path.join(root, "src", "commands", "command_table.cpp");
const bodiesDir = path.join(root, "src", "commands", "bodies");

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

function parseTable(source) {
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
      return { kind: "str", v: tok.v };
    }
    if (tok.t === "{") {
      p++;
      const items = list("}");
      return { kind: "brace", items };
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
      return { kind: "call", name, targs, args: list(")") };
    }
    return { kind: "id", name, targs };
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
    const where = `the line of ${line.items?.[0]?.v ?? "an unnamed command"}`;
    if (line.kind !== "brace" || line.items.length !== 4) throw new TableError(`${where}: expected {name, mode, {args}, body}`);
    const [name, mode, args, run] = line.items;
    if (name.kind !== "str") throw new TableError(`${where}: the name is not a text`);
    if (mode.kind !== "id" || !["kInline", "kRuntime"].includes(mode.name)) throw new TableError(`${where}: unknown mode`);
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

function bodyDeclarations() {
  const decls = new Map();
  if (!existsSync(bodiesDir)) return decls;
  for (const file of readdirSync(bodiesDir)) {
    if (!file.endsWith(".hpp")) continue;
    const text = stripComments(readFileSync(path.join(bodiesDir, file), "utf8"));
    const re = /^\s*([A-Za-z_][\w:<>, ]*?)\s+([a-z_][a-z0-9_]*)\s*\(\s*Call\s*&\s*\w*\s*\)\s*;/gm;
    let m;
    while ((m = re.exec(text)) !== null) decls.set(m[2], m[1].replace(/\s+/g, ""));
  }
  return decls;
}

function unwrap(type, wrapper) {
  if (type.startsWith(`${wrapper}<`) && type.endsWith(">")) return type.slice(wrapper.length + 1, -1);
  return null;
}

const NUMBERS = /^(std::)?(u?int(8|16|32|64)_t|int|unsigned|long|longlong|double|float|std::size_t|size_t)$/;

function tsReply(cpp) {
  let t = cpp;
  t = unwrap(t, "Task") ?? t;
  t = unwrap(t, "Result") ?? unwrap(t, "std::expected") ?? t;
  return tsOf(t);
}

function tsOf(t) {
  if (t === "void") return "null";
  if (t === "bool") return "boolean";
  if (t === "std::string") return "string";
  if (NUMBERS.test(t)) return "number";
  const inner = unwrap(t, "std::optional");
  if (inner !== null) {
    const ts = tsOf(inner);
    return ts === "unknown" ? "unknown" : `${ts} | null`;
  }
  const element = unwrap(t, "std::vector");
  if (element !== null) {
    const ts = tsOf(element);
    return ts.includes("|") ? `(${ts})[]` : `${ts}[]`;
  }
  return "unknown";
}

// ---- writing ----

function propertyName(key) {
  return /^[A-Za-z_$][\w$]*$/.test(key) ? key : JSON.stringify(key);
}

function render(commands, decls) {
  const out = [];
  out.push("// Generated from the core's command table by tools/command_types/gen-command-types.mjs.");
  out.push("// Do not edit: the build writes it again.");
  out.push("");
  out.push("/** A record argument: the core reads it as an object or as the array of its members. */");
  out.push("export type CommandRecord = object;");
  out.push("");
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
  out.push("/** The reply of each command where its body's declaration gives it; unknown elsewhere. */");
  out.push("export interface CommandReplies {");
  for (const c of commands) {
    const cpp = c.body ? decls.get(c.body) : undefined;
    out.push(`  ${c.name}: ${cpp ? tsReply(cpp) : "unknown"};`);
  }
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
  const source = stripComments(readFileSync(tablePath, "utf8"));
  CHOICES = enumerationChoices(source);
  const commands = parseTable(source);
  const seen = new Set();
  for (const c of commands) {
    if (seen.has(c.name)) throw new TableError(`the command ${c.name} is listed twice`);
    seen.add(c.name);
  }
  const text = render(commands, bodyDeclarations());
  const old = existsSync(output) ? readFileSync(output, "utf8") : null;
  if (old !== text) {
    mkdirSync(path.dirname(output), { recursive: true });
    writeFileSync(output, text);
  }
} catch (error) {
  if (error instanceof TableError) {
    console.error(`gen-command-types: ${error.message}`);
    process.exit(1);
  }
  throw error;
}
