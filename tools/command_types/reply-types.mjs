// The TypeScript form of the values the core writes as command replies.
//
// A body's reply is written by the JSON codec when it is a declared record
// (or a list or option of one): fields under their declared keys in
// declaration order, an absent option as null (or left out when the field
// says omit_when_none), an enumeration as its text, a tagged variant as
// its tag beside the alternative's members, a time as RFC 3339 text and a
// JSON value as it is. Plain values (texts, numbers, lists of them) are
// written as JSON writes them. This module turns the C++ type of a reply
// into that shape, and collects the records it names so that each is
// written once as an interface.

import { DeclarationError, lookupScopes, readDeclaration } from "./cpp-declarations.mjs";

// ---- C++ type text as a tree ----

/** "A<B, C<D>>" as {name: "A", args: [{name: "B"}, {name: "C", args: [{name: "D"}]}]}. */
export function parseType(text) {
  let at = 0;
  const node = () => {
    let name = "";
    while (at < text.length && !"<>,".includes(text[at])) name += text[at++];
    const out = { name: name.trim(), args: [] };
    if (text[at] === "<") {
      at++;
      for (;;) {
        out.args.push(node());
        if (text[at] === ",") at++;
        else break;
      }
      if (text[at] !== ">") throw new DeclarationError(`the type ${text} does not close`);
      at++;
    }
    return out;
  };
  const tree = node();
  if (at !== text.length) throw new DeclarationError(`the type ${text} is not one type`);
  return tree;
}

function unqualified(name) {
  return name.replace(/^::/, "").replace(/^std::/, "");
}

const TEXT = new Set(["string", "string_view", "std::string", "std::string_view"]);
const NUMBER =
  /^(std::)?(u?int(8|16|32|64)_t|size_t|ptrdiff_t)$|^(unsigned|signed|int|short|long|long long|unsigned int|unsigned long|unsigned long long|double|float|long double)$/;
const TIME = new Set(["SystemTime", "json::SystemTime", "ql::SystemTime", "ql::json::SystemTime", "std::chrono::system_clock::time_point"]);
// The codec's instant (json::SystemTime, system_clock's nanosecond time
// point) as the database layer spells it (db::UtcTime).
const TIME_TEMPLATE = new Set(["std::chrono::sys_time<std::chrono::nanoseconds>", "chrono::sys_time<chrono::nanoseconds>"]);
const FREE = new Set(["nlohmann::json", "nlohmann::ordered_json", "::nlohmann::json", "::nlohmann::ordered_json"]);

// ---- the writer of the shapes ----

/**
 * Maps C++ types to TypeScript, within the declarations `scan` read
 * (cpp-declarations.mjs). Names the records, enumerations and variants it
 * meets; `definitions()` then gives their TypeScript, each once.
 */
export class ReplyTypes {
  constructor(scan) {
    this.scan = scan;
    this.byType = new Map(); // full C++ name -> declaration, read lazily
    this.named = new Map(); // full C++ name -> {tsName, text (set once written)}
    this.tsNames = new Map(); // TypeScript name -> full C++ name
    this.reserved = new Set();
    for (const decl of scan.declarations) {
      const full = this.resolve(decl.of, decl.scope);
      if (!full) continue;
      if (!this.byType.has(full)) this.byType.set(full, decl);
    }
  }

  /** Keeps these TypeScript names for the caller's own types. */
  reserve(...names) {
    for (const n of names) this.reserved.add(n);
  }

  /** The full name `name` stands for when written in `scope`, or null. */
  resolve(name, scope) {
    const bare = name.replace(/^::/, "");
    const known = (full) => this.scan.classes.has(full) || this.scan.aliases.has(full) || this.scan.enums.has(full);
    for (const s of lookupScopes(scope)) {
      const full = s ? `${s}::${bare}` : bare;
      if (known(full)) return full;
    }
    // Found by its last components alone when that names one thing.
    const ends = [...this.scan.classes.keys(), ...this.scan.aliases.keys(), ...this.scan.enums].filter((k) => k === bare || k.endsWith(`::${bare}`));
    const unique = [...new Set(ends)];
    return unique.length === 1 ? unique[0] : null;
  }

  /** The TypeScript type of a reply whose body returns `cppType` (declared in `scope`). */
  reply(cppType, scope) {
    let tree = parseType(cppType);
    if (tree.name === "Task" && tree.args.length === 1) tree = tree.args[0];
    if ((tree.name === "Result" || tree.name === "std::expected") && tree.args.length >= 1) tree = tree.args[0];
    if (tree.name === "void") return "null";
    return this.of(tree, scope);
  }

  /** Whether the body's reply is a JSON value it builds itself (not a type the generator can read). */
  static builtByHand(cppType) {
    let tree = parseType(cppType);
    if (tree.name === "Task" && tree.args.length === 1) tree = tree.args[0];
    if ((tree.name === "Result" || tree.name === "std::expected") && tree.args.length >= 1) tree = tree.args[0];
    return FREE.has(tree.name) || tree.name === "JsonText";
  }

  of(tree, scope) {
    const { name, args } = tree;
    if (name === "bool") return "boolean";
    if (TEXT.has(name)) return "string";
    if (NUMBER.test(name)) return "number";
    if (TIME.has(name)) return "string";
    if (FREE.has(name)) return "unknown";
    if (TIME_TEMPLATE.has(render(tree))) return "string";
    const std = unqualified(name);
    if (std === "optional" && args.length === 1) return orNull(this.of(args[0], scope));
    if ((std === "vector" || std === "array" || std === "span" || std === "deque") && args.length >= 1) return listOf(this.of(args[0], scope));
    if ((std === "map" || std === "unordered_map") && args.length >= 2 && TEXT.has(args[0].name)) return `Record<string, ${this.of(args[1], scope)}>`;
    if (args.length > 0) throw new DeclarationError(`the type ${render(tree)} is not one the codec writes`);
    const full = this.resolve(name, scope);
    if (!full) throw new DeclarationError(`the type ${name} (seen from ${scope || "the global namespace"}) is declared nowhere under src/`);
    const alias = this.scan.aliases.get(full);
    if (alias && !this.byType.has(full)) return this.of(parseType(alias.type), alias.scope);
    return this.named_(full);
  }

  /** The TypeScript name of a declared record, enumeration or variant, written on first use. */
  named_(full) {
    const known = this.named.get(full);
    if (known) return known.tsName;
    const decl = this.byType.get(full);
    if (!decl) throw new DeclarationError(`${full} has no json_declaration, so the core cannot write it`);
    const shape = readDeclaration(decl);
    const entry = { tsName: this.nameFor(shape.name, full), text: null };
    this.named.set(full, entry);
    entry.text = this.definition(full, shape, entry.tsName, decl);
    return entry.tsName;
  }

  /** The TypeScript name of the record the codec declares as `declaredName`, for types written by hand. */
  byDeclaredName(declaredName) {
    const matches = [];
    for (const [full, decl] of this.byType) {
      if (readDeclaration(decl).name === declaredName) matches.push(full);
    }
    if (matches.length !== 1) return { error: matches.length === 0 ? "no record is declared under that name" : `${matches.length} records are declared under that name (${matches.join(", ")})` };
    return { tsName: this.named_(matches[0]) };
  }

  nameFor(declared, full) {
    const clean = declared.replace(/[^A-Za-z0-9_$]/g, "");
    let name = clean;
    if (this.reserved.has(name) || (this.tsNames.has(name) && this.tsNames.get(name) !== full)) {
      const space = full.split("::").slice(0, -1).filter((p) => p !== "ql").map((p) => p.replace(/(^|_)([a-z])/g, (_, __, c) => c.toUpperCase()));
      name = `${space.join("")}${clean}`;
    }
    if (this.tsNames.has(name) && this.tsNames.get(name) !== full) throw new DeclarationError(`two records would both be named ${name}: ${this.tsNames.get(name)} and ${full}`);
    this.tsNames.set(name, full);
    return name;
  }

  definition(full, shape, tsName, decl) {
    const where = `${full.replace(/^ql::/, "")}, declared in ${decl.file}`;
    if (shape.kind === "enumeration") {
      return `/** ${where}. */\nexport type ${tsName} = ${shape.values.map((v) => JSON.stringify(v)).join(" | ")};`;
    }
    const scope = this.scan.aliases.get(full)?.scope ?? decl.scope;
    if (shape.kind === "tagged") {
      const variant = this.variantOf(full, decl);
      if (variant.length !== shape.names.length) throw new DeclarationError(`${where}: ${shape.names.length} tags for ${variant.length} alternatives`);
      const alternatives = variant.map((alt, i) => {
        const members = this.of(alt, scope);
        return `({ ${propertyName(shape.tag)}: ${JSON.stringify(shape.names[i])} } & ${members})`;
      });
      return `/** ${where}: the tag "${shape.tag}" beside the alternative's members. */\nexport type ${tsName} =\n  | ${alternatives.join("\n  | ")};`;
    }
    const record = this.scan.classes.get(full);
    if (!record) throw new DeclarationError(`${where}: the struct ${full} was not found`);
    const lines = shape.fields.map((f) => {
      const member = this.memberType(record, f.member);
      if (!member) throw new DeclarationError(`${where}: ${full} has no member ${f.member}`);
      const tree = parseType(member.type);
      if (unqualified(tree.name) === "optional" && tree.args.length === 1) {
        const inner = this.of(tree.args[0], member.scope);
        return f.omitWhenNone ? `  ${propertyName(f.key)}?: ${inner};` : `  ${propertyName(f.key)}: ${orNull(inner)};`;
      }
      return `  ${propertyName(f.key)}: ${this.of(tree, member.scope)};`;
    });
    return `/** ${where}. */\nexport interface ${tsName} {\n${lines.join("\n")}${lines.length ? "\n" : ""}}`;
  }

  /** A member's type with the scope its names are looked up in; members of base structs too. */
  memberType(record, member) {
    const type = record.members.get(member);
    if (type) return { type, scope: record.full };
    for (const base of record.bases) {
      const full = this.resolve(base, record.scope);
      const parent = full && this.scan.classes.get(full);
      const found = parent && this.memberType(parent, member);
      if (found) return found;
    }
    return null;
  }

  variantOf(full, decl) {
    const alias = this.scan.aliases.get(full);
    if (!alias) throw new DeclarationError(`${decl.file}:${decl.line}: the tagged variant ${full} is not a std::variant alias`);
    const tree = parseType(alias.type);
    if (unqualified(tree.name) !== "variant") return this.variantOf(this.resolve(tree.name, alias.scope), decl);
    return tree.args;
  }

  /** Every record, enumeration and variant named so far, in name order. */
  definitions() {
    return [...this.named.values()].sort((a, b) => a.tsName.localeCompare(b.tsName)).map((e) => e.text);
  }
}

function render(tree) {
  return tree.args.length ? `${tree.name}<${tree.args.map(render).join(", ")}>` : tree.name;
}

function orNull(ts) {
  return ts === "unknown" || ts.endsWith("| null") ? ts : `${ts} | null`;
}

function listOf(ts) {
  return /[|&]/.test(ts) ? `(${ts})[]` : `${ts}[]`;
}

export function propertyName(key) {
  return /^[A-Za-z_$][\w$]*$/.test(key) ? key : JSON.stringify(key);
}
