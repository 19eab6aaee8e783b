// @vitest-environment node
// The lint rules that keep a command's reply typed by the command table:
// each form of cast they refuse, and the plain calls they leave alone.

import { spawnSync } from "node:child_process";
import { beforeAll, describe, expect, it } from "vitest";

const HEAD = 'import { invoke, type Invoke } from "./shell/bridge";\nimport { readCloud } from "./shell/cloud-read";\ndeclare const deps: { invoke: Invoke };\ntype Loose = (c: string) => Promise<unknown>;\n';

// ESLint runs in a process of its own, as the type-check step runs it: its
// plugins do not load inside the test's module context. One run lints
// every probe.
const LINT_PROBES = `
import { ESLint } from "eslint";
const probes = JSON.parse(await new Promise((done) => { let t = ""; process.stdin.on("data", (c) => (t += c)).on("end", () => done(t)); }));
const eslint = new ESLint({ overrideConfigFile: "eslint.config.js" });
const out = [];
for (const code of probes) {
  const [result] = await eslint.lintText(code, { filePath: "probe/lint-probe.ts" });
  out.push(result.messages.filter((m) => m.ruleId === "no-restricted-syntax" || m.ruleId === "ql/no-held-reply-cast").map((m) => m.message));
}
process.stdout.write(JSON.stringify(out));
`;

/** The messages of the cast rules for each of `codes`, as pages of the front end. */
function castFindings(codes: readonly string[]): string[][] {
  const run = spawnSync(process.execPath, ["--input-type=module", "-e", LINT_PROBES], { input: JSON.stringify(codes.map((c) => `${HEAD}${c}\n`)), encoding: "utf8" });
  if (run.status !== 0) throw new Error(run.stderr);
  return JSON.parse(run.stdout) as string[][];
}

const REPLY = "A command's reply is typed by the command table: narrow it, do not cast it.";
const CALL = "A command call has the command table's types: call it as it is, do not cast it.";
const HELD = "This name holds a command's reply, typed by the command table: narrow it, do not cast it.";

const REFUSED: [string, string, string][] = [
  ["invoke recast", "export const call = invoke as unknown as Loose;", CALL],
  ["invoke recast once", "export const call = invoke as Loose;", CALL],
  ["a handed-in invoke recast and called", 'export const v = (deps.invoke as Loose)("get_auth_status");', CALL],
  ["readCloud recast by angle brackets", "export const call = <Loose>readCloud;", CALL],
  ["a reply recast", 'export const v = invoke("is_authenticated") as Promise<unknown>;', REPLY],
  ["an awaited reply recast", 'export async function f() { return (await invoke("get_auth_status")) as { authenticated: unknown }; }', REPLY],
  ["an awaited bounded read recast", 'export async function f() { return (await readCloud("get_auth_status")) as unknown; }', REPLY],
  ["a handed-in call's reply recast", 'export async function f() { return (await deps.invoke("get_auth_status")) as unknown; }', REPLY],
  ["a kept reply recast", 'export async function f() { const reply = await invoke("get_auth_status"); return reply as unknown; }', HELD],
  ["a reply kept after a declaration, recast", 'export async function f() { let list: unknown; list = await readCloud("get_workspaces"); return list as string[]; }', HELD],
  ["a member of a kept reply recast", 'export async function f() { const r = await readCloud("get_workspaces"); return r[0]?.name as unknown; }', HELD],
  ["a kept reply recast through a fallback", 'export async function f() { const list = await invoke("list_screen_capture_sources"); return (Array.isArray(list) ? list : []) as string[]; }', HELD],
  ["a settled reply among several recast", 'export async function f() { const [auth, user] = await Promise.allSettled([invoke("get_auth_status"), readCloud("get_user_info")]); return auth.status === "fulfilled" ? (user as unknown) : null; }', HELD],
  ["the reply a then hands on, recast", 'export const v = invoke("get_auth_status").then((reply) => reply as { authenticated?: unknown });', HELD],
  ["the reply a then hands on past a catch, recast", 'export const v = deps.invoke("get_auth_status").catch(() => null).then((r) => <unknown>r);', HELD],
];

const ALLOWED = [
  'export async function f() { return (await invoke("get_auth_status")).authenticated; }',
  "export const call: Invoke = invoke;",
  "export const handed = deps.invoke;",
  'export const other = JSON.parse("1") as number;',
  'export const read = invoke("get_auth_status").then((reply) => reply.authenticated);',
  'export async function g(payload: unknown) { const parsed = JSON.parse(String(await invoke("get_recording_transcript", { recordingId: "r" }))); return [parsed as number[], payload as string]; }',
].join("\n");

describe("the command cast rules", () => {
  let findings: string[][] = [];
  beforeAll(() => {
    findings = castFindings([...REFUSED.map(([, code]) => code), ALLOWED]);
  });

  it.each(REFUSED.map(([name, , message], at) => [name, message, at] as const))("refuse %s", (_name, message, at) => {
    expect(findings[at]).toEqual([message]);
  });

  it("leave plain calls, a call handed on as it is, and casts of other values (an event's payload, text parsed from a reply) alone", () => {
    expect(findings.at(-1)).toEqual([]);
  });
});
