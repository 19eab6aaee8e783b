// Reads the declarations the command types are made from out of the core's
// sources: structs with their members, type aliases, enumerations, the JSON
// codec's record declarations (json_declaration) and the command bodies'
// declarations, each with the namespace it stands in.
//
// Every header under src/ is read, so a record is found wherever its header
// lives. The sources are read as declarations, not compiled: the
// scanner follows namespaces, classes and braces, and the declarations of
// records keep to the codec's one form (record<T>("Name", field("key",
// &T::member, ...), ...), enumeration<E>(...), tagged<V>(...)).

import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";

export class DeclarationError extends Error {}

// ---- tokens ----

const TOKEN =
  /\s+|(R"([^(\s]*)\([\s\S]*?\)\2")|("(?:[^"\\\n]|\\.)*")|('(?:[^'\\\n]|\\.)*')|(::|->|\.\.\.|[A-Za-z_][A-Za-z0-9_]*|[0-9][0-9a-zA-Z'.]*|[{}()<>;,=&*[\]:~!?+\-/%^|.#])|(.)/gy;

const ESCAPES = { n: "\n", t: "\t", r: "\r", "0": "\0", '"': '"', "'": "'", "\\": "\\" };

/** A C++ string literal's text; escapes other than the simple ones stay as written. */
function unescape(body) {
  return body.replace(/\\(.)/g, (all, c) => ESCAPES[c] ?? all);
}

function tokens(text) {
  const out = [];
  TOKEN.lastIndex = 0;
  let m;
  let line = 1;
  let counted = 0;
  while (TOKEN.lastIndex < text.length && (m = TOKEN.exec(text)) !== null) {
    const at = m.index;
    if (m[1] === undefined && m[3] === undefined && m[4] === undefined && m[5] === undefined && m[6] === undefined) continue;
    for (let i = counted; i < at; i++) if (text.charCodeAt(i) === 10) line++;
    counted = at;
    if (m[1] !== undefined) out.push({ t: "str", v: "", line });
    else if (m[3] !== undefined) out.push({ t: "str", v: unescape(m[3].slice(1, -1)), line });
    else if (m[4] !== undefined) out.push({ t: "chr", v: m[4], line });
    else if (m[5] !== undefined) out.push({ t: /^[A-Za-z_]/.test(m[5]) ? "id" : /^[0-9]/.test(m[5]) ? "num" : m[5], v: m[5], line });
    else out.push({ t: m[6], v: m[6], line });
  }
  return out;
}

/** The text with its comments and preprocessor lines blanked (line breaks kept). */
function blankComments(text) {
  let out = "";
  for (let i = 0; i < text.length; ) {
    const c = text[i];
    if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < text.length && text[j] !== c && text[j] !== "\n") j += text[j] === "\\" ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j + 1;
    } else if (text.startsWith("//", i)) {
      while (i < text.length && text[i] !== "\n") i++;
    } else if (text.startsWith("/*", i)) {
      const end = text.indexOf("*/", i + 2);
      const stop = end < 0 ? text.length : end + 2;
      out += text.slice(i, stop).replace(/[^\n]/g, " ");
      i = stop;
    } else if (c === "#" && /(^|\n)[ \t]*$/.test(out.slice(-200))) {
      // A preprocessor line, with its continuations.
      while (i < text.length && text[i] !== "\n") {
        if (text[i] === "\\" && text[i + 1] === "\n") {
          out += "\n";
          i += 2;
        } else i++;
      }
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

// ---- type text ----

/** Tokens joined as a type is written: a space only between two words. */
export function typeText(toks) {
  let out = "";
  for (const tok of toks) {
    if (tok.v === "const" || tok.v === "typename" || tok.v === "struct" || tok.v === "class") continue;
    if (out && /[A-Za-z0-9_]$/.test(out) && /^[A-Za-z0-9_]/.test(tok.v)) out += " ";
    out += tok.v;
  }
  return out;
}

/** Index of the token that closes the bracket at `open` ("(", "{", "[" or "<"). */
function closing(toks, open) {
  const pairs = { "(": ")", "{": "}", "[": "]", "<": ">" };
  const stack = [];
  for (let i = open; i < toks.length; i++) {
    const t = toks[i].t;
    if (t === "(" || t === "{" || t === "[" || (t === "<" && (stack.length === 0 || stack.at(-1) === ">"))) stack.push(pairs[t]);
    else if (t === stack.at(-1)) {
      stack.pop();
      if (stack.length === 0) return i;
    } else if (t === ";" && stack.at(-1) === ">") return -1;
  }
  return -1;
}

/** Splits tokens at top-level commas (outside all brackets). */
function splitTopLevel(toks, separator = ",") {
  const parts = [[]];
  let depth = 0;
  for (const tok of toks) {
    if (tok.t === "(" || tok.t === "{" || tok.t === "[" || tok.t === "<") depth++;
    else if (tok.t === ")" || tok.t === "}" || tok.t === "]" || tok.t === ">") depth--;
    if (tok.t === separator && depth === 0) parts.push([]);
    else parts.at(-1).push(tok);
  }
  return parts.filter((p) => p.length > 0);
}

// ---- the scanner ----

function hasTopLevel(toks, kind) {
  let angle = 0;
  for (const tok of toks) {
    if (tok.t === "<") angle++;
    else if (tok.t === ">") angle = Math.max(0, angle - 1);
    else if (tok.t === kind && angle === 0) return true;
  }
  return false;
}

/** Whether a brace after `head` opens a function's body: a "(" comes before any "=" outside brackets. */
function isFunctionHead(head) {
  let depth = 0;
  for (const tok of head) {
    if (tok.t === "(" && depth === 0) return true;
    if (tok.t === "=" && depth === 0) return false;
    if (tok.t === "<" || tok.t === "(" || tok.t === "[") depth++;
    else if (tok.t === ">" || tok.t === ")" || tok.t === "]") depth = Math.max(0, depth - 1);
  }
  return false;
}

/**
 * What opens the brace that follows `head` (the tokens since the last
 * statement): a namespace, a class, an enumeration or anything else.
 */
function opener(fullHead) {
  // A template's parameter list says nothing of what the brace opens.
  let head = fullHead;
  let template = false;
  if (head[0]?.v === "template" && head[1]?.t === "<") {
    const gt = closing(head, 1);
    if (gt > 0) {
      head = head.slice(gt + 1);
      template = true;
    }
  }
  const words = head.map((t) => t.v);
  if (words[0] === "namespace" || (words[0] === "inline" && words[1] === "namespace")) {
    const from = words.indexOf("namespace") + 1;
    return { kind: "namespace", name: head.slice(from).filter((t) => t.t === "id").map((t) => t.v).join("::") };
  }
  if (words[0] === "extern" && head[1]?.t === "str") return { kind: "namespace", name: "" };
  const enumAt = words.indexOf("enum");
  if (enumAt >= 0 && !hasTopLevel(head, "(") && !words.includes("=")) {
    const name = head.slice(enumAt + 1).find((t) => t.t === "id" && t.v !== "class" && t.v !== "struct");
    return { kind: "enum", name: name?.v ?? "" };
  }
  const classAt = words.findIndex((w) => w === "struct" || w === "class" || w === "union");
  if (classAt >= 0 && !hasTopLevel(head.slice(0, classAt), "(") && !words.slice(0, classAt).includes("=")) {
    const after = head.slice(classAt + 1).filter((t) => t.t !== "[" && t.t !== "]");
    const name = after.find((t) => t.t === "id" && t.v !== "alignas");
    const colon = head.findIndex((t, i) => i > classAt && t.t === ":");
    const bases = colon < 0 ? [] : splitTopLevel(head.slice(colon + 1)).map((b) => typeText(b.filter((t) => !["public", "private", "protected", "virtual"].includes(t.v))));
    return { kind: "class", name: name?.v ?? "", bases, template, line: head[classAt].line };
  }
  return { kind: "other" };
}

function scopeName(stack) {
  return stack
    .filter((s) => s.kind === "namespace" || s.kind === "class")
    .map((s) => s.name)
    .filter(Boolean)
    .join("::");
}

/** The namespaces and classes a name is looked up in from `full`, innermost first. */
export function lookupScopes(full) {
  const parts = full ? full.split("::") : [];
  const scopes = [];
  for (let n = parts.length; n >= 0; n--) scopes.push(parts.slice(0, n).join("::"));
  return scopes;
}

function memberDeclaration(stmt) {
  let toks = stmt;
  // What a constructor's body left behind.
  while (toks.length >= 2 && toks[0].t === "{" && toks[1].t === "}") toks = toks.slice(2);
  while (toks.length >= 2 && ["public", "private", "protected"].includes(toks[0].v) && toks[1].t === ":") toks = toks.slice(2);
  if (toks.length < 2) return null;
  const first = toks[0].v;
  if (["static", "friend", "template", "typedef", "enum", "struct", "class", "union", "using", "virtual", "explicit", "operator", "~"].includes(first)) return null;
  if (toks.some((t) => t.v === "operator")) return null;
  // The initializer (after "=" or a brace) is not part of the declaration.
  let end = toks.length;
  let angle = 0;
  for (let i = 0; i < toks.length; i++) {
    if (toks[i].t === "<") angle++;
    else if (toks[i].t === ">") angle = Math.max(0, angle - 1);
    else if (angle === 0 && (toks[i].t === "=" || toks[i].t === "{")) {
      end = i;
      break;
    }
  }
  const decl = toks.slice(0, end).filter((t) => t.v !== "mutable" && t.v !== "inline" && t.v !== "constexpr");
  if (hasTopLevel(decl, "(")) return null;
  const declarators = splitTopLevel(decl);
  const typeToks = [];
  const members = [];
  declarators.forEach((d, i) => {
    let toksOf = d;
    const bracket = toksOf.findIndex((t) => t.t === "[");
    if (bracket >= 0) toksOf = toksOf.slice(0, bracket);
    const name = toksOf.at(-1);
    if (name?.t !== "id") return;
    if (i === 0) typeToks.push(...toksOf.slice(0, -1));
    members.push(name.v);
  });
  if (typeToks.length === 0) return null;
  return { type: typeText(typeToks), names: members };
}

function bodyDeclaration(stmt) {
  // TYPE name(Call& call);
  const open = stmt.findIndex((t) => t.t === "(");
  if (open < 2) return null;
  const name = stmt[open - 1];
  const close = closing(stmt, open);
  if (name.t !== "id" || close < 0) return null;
  const params = stmt.slice(open + 1, close).map((t) => t.v);
  if (params[0] !== "Call" || params[1] !== "&") return null;
  return { name: name.v, type: typeText(stmt.slice(0, open - 1).filter((t) => !["inline", "static", "extern"].includes(t.v))) };
}

/**
 * Scans one file's text into `into` (see scanSources). `file` is the path
 * used in messages.
 */
function scanFile(text, file, into) {
  const toks = tokens(blankComments(text));
  const stack = [{ kind: "namespace", name: "", stmt: [] }];
  for (let i = 0; i < toks.length; i++) {
    const tok = toks[i];
    const top = stack.at(-1);
    if (tok.t === "{") {
      const head = top.stmt;
      const open = top.kind === "other" ? { kind: "other" } : opener(head);
      if (top.kind !== "other" && open.kind === "other") {
        // A function at namespace scope: a record's declaration, when named so.
        const at = head.findIndex((t) => t.v === "json_declaration");
        if (at >= 0 && head[at + 1]?.t === "(" && closing(head, at + 1) === head.length - 1) {
          const close = closing(toks, i);
          const args = head.slice(at + 2);
          const lt = args.findIndex((t) => t.t === "<");
          const gt = lt < 0 ? -1 : closing(args, lt);
          if (close < 0 || gt < 0) throw new DeclarationError(`${file}:${tok.line}: a json_declaration this reader cannot follow`);
          into.declarations.push({ of: typeText(args.slice(lt + 1, gt)), scope: scopeName(stack), body: toks.slice(i + 1, close), file, line: head[at].line });
        }
      }
      if (top.kind === "class" && open.kind === "other" && isFunctionHead(head)) top.stmt = [];
      const entry = { ...open, stmt: [], head };
      if (open.kind === "class" && open.name) {
        entry.full = [scopeName(stack), open.name].filter(Boolean).join("::");
        if (!open.template) into.classes.set(entry.full, { full: entry.full, members: new Map(), bases: open.bases, scope: scopeName(stack), file, line: open.line });
      } else if (open.kind === "enum" && open.name) {
        into.enums.add([scopeName(stack), open.name].filter(Boolean).join("::"));
      }
      stack.push(entry);
      continue;
    }
    if (tok.t === "}") {
      const closed = stack.pop();
      if (stack.length === 0) throw new DeclarationError(`${file}:${tok.line}: a "}" closes nothing`);
      const parent = stack.at(-1);
      // A class or an initializer ends with ";"; a function body ends its statement.
      if (closed.kind === "other" && parent.kind !== "other" && isFunctionHead(closed.head)) parent.stmt = [];
      else if (closed.kind !== "other") parent.stmt = [];
      else parent.stmt.push({ t: "{", v: "{" }, { t: "}", v: "}" });
      continue;
    }
    if (top.kind === "other") continue;
    if (tok.t === ";") {
      const stmt = top.stmt;
      top.stmt = [];
      const where = scopeName(stack);
      if (stmt[0]?.v === "using" && stmt[1]?.v !== "namespace") {
        const eq = stmt.findIndex((t) => t.t === "=");
        if (eq === 2 && stmt[1].t === "id") into.aliases.set([where, stmt[1].v].filter(Boolean).join("::"), { type: typeText(stmt.slice(3)), scope: where });
        else if (eq < 0 && stmt.length >= 2) {
          const named = typeText(stmt.slice(1));
          const last = named.split("::").at(-1);
          if (last && last !== named) into.aliases.set([where, last].filter(Boolean).join("::"), { type: named, scope: where });
        }
        continue;
      }
      if (top.kind === "class" && top.full) {
        const member = memberDeclaration(stmt);
        const record = into.classes.get(top.full);
        if (member && record) for (const name of member.names) record.members.set(name, member.type);
        continue;
      }
      if (top.kind === "namespace" && /(^|::)bodies$/.test(where)) {
        const body = bodyDeclaration(stmt);
        if (body) into.bodies.set(body.name, { ...body, scope: where, file, line: stmt[0].line });
      }
      continue;
    }
    top.stmt.push(tok);
  }
}

/** Every header under `dir`, sorted, as paths relative to `root`. */
function sourceFiles(root, dir) {
  const out = [];
  const walk = (at) => {
    for (const entry of readdirSync(at, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const full = path.join(at, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.(hpp|h)$/.test(entry.name)) out.push(path.relative(root, full));
    }
  };
  walk(dir);
  return out;
}

/**
 * Reads every header under `root`/src (what a reply names is declared in a
 * header: the body's declaration must see it). Returns
 *   classes: full name -> {members: Map(name -> type text), bases, scope, file, line}
 *   aliases: full name -> {type, scope}
 *   enums: Set of full names
 *   declarations: [{of, scope, body (tokens), file, line}]
 *   bodies: body name -> {type, scope, file, line}
 */
export function scanSources(root) {
  const into = { classes: new Map(), aliases: new Map(), enums: new Set(), declarations: [], bodies: new Map() };
  for (const file of sourceFiles(root, path.join(root, "src"))) {
    scanFile(readFileSync(path.join(root, file), "utf8"), file, into);
  }
  return into;
}

// ---- the codec's record declarations ----

function calleeAt(body, name) {
  // `record<...>(` or `ns::record<...>(`: the index of the "(".
  for (let i = 0; i < body.length; i++) {
    const tok = body[i];
    if (tok.t !== "id" || !(tok.v === name || tok.v.endsWith(`::${name}`))) continue;
    let j = i + 1;
    let targs = null;
    if (body[j]?.t === "<") {
      const gt = closing(body, j);
      if (gt < 0) continue;
      targs = typeText(body.slice(j + 1, gt));
      j = gt + 1;
    }
    if (body[j]?.t === "(") return { open: j, targs };
  }
  return null;
}

/**
 * A declaration's body read as what it declares:
 *   {kind: "record", name, fields: [{key, member, omitWhenNone}]}
 *   {kind: "enumeration", name, values: [text, ...]}
 *   {kind: "tagged", name, tag, names: [text, ...]}
 * plus `locals`, the body's own type aliases (using R = T).
 */
export function readDeclaration(decl) {
  const { body } = decl;
  const where = `${decl.file}:${decl.line}`;
  const locals = new Map();
  for (let i = 0; i + 3 < body.length; i++) {
    if (body[i].v === "using" && body[i + 1].t === "id" && body[i + 2].t === "=") {
      const end = body.findIndex((t, j) => j > i && t.t === ";");
      locals.set(body[i + 1].v, typeText(body.slice(i + 3, end)));
    }
  }
  for (const kind of ["record", "enumeration", "tagged"]) {
    const call = calleeAt(body, kind);
    if (!call) continue;
    const close = closing(body, call.open);
    if (close < 0) throw new DeclarationError(`${where}: the ${kind} declaration does not close`);
    const args = splitTopLevel(body.slice(call.open + 1, close));
    const name = args[0]?.[0]?.t === "str" ? args[0][0].v : null;
    if (!name) throw new DeclarationError(`${where}: the ${kind} declaration does not start with its name`);
    if (kind === "record") {
      const fields = args.slice(1).map((arg) => {
        // field("key", &T::member, ...) or Field<T, M>{"key", &T::member, ...}.
        const f = calleeAt(arg, "field");
        const named = arg.findIndex((t) => t.v === "Field");
        const brace = !f && named >= 0 && arg.slice(0, named).every((t) => t.t === "id" || t.t === "::") ? arg.findIndex((t) => t.t === "{") : -1;
        const open = f ? f.open : brace;
        const fc = open < 0 ? -1 : closing(arg, open);
        const parts = fc < 0 ? [] : splitTopLevel(arg.slice(open + 1, fc));
        const key = parts[0]?.[0]?.t === "str" ? parts[0][0].v : null;
        const member = parts[1]?.filter((t) => t.t === "id").at(-1)?.v.split("::").at(-1);
        if (!key || !member || parts[1][0].t !== "&") throw new DeclarationError(`${where}: a field of ${name} is not field("key", &Type::member, ...)`);
        const options = parts.slice(2).map((p) => p.map((t) => t.v).join(""));
        return { key, member, omitWhenNone: options.some((o) => /(^|::)omit_when_none$|WriteAbsent::omit$/.test(o)) };
      });
      return { kind, name, fields, locals };
    }
    if (kind === "enumeration") {
      const list = args[1] ?? [];
      const values = splitTopLevel(list.slice(1, -1)).map((pair) => {
        const text = pair.filter((t) => t.t === "str");
        if (text.length !== 1) throw new DeclarationError(`${where}: a value of ${name} is not {Enum::value, "text"}`);
        return text[0].v;
      });
      return { kind, name, values, locals };
    }
    const tag = args[1]?.[0]?.t === "str" ? args[1][0].v : null;
    const names = (args[2] ?? []).filter((t) => t.t === "str").map((t) => t.v);
    if (!tag || names.length === 0) throw new DeclarationError(`${where}: ${name} is not tagged<V>("Name", "tag", {"alternative", ...})`);
    return { kind, name, tag, names, locals };
  }
  throw new DeclarationError(`${where}: the json_declaration of ${decl.of} declares no record, enumeration or tagged variant this reader knows`);
}
