// The one way the front end talks to the native core: named commands with one
// argument object, and broadcast events with a JSON payload.
//
// Three transports carry the same calls:
// - native: the desktop host injects `window.__QL_HOST__` before any page
//   script runs and exposes the script message handler "ql", whose
//   postMessage promise resolves with the reply text {ok, value} or
//   {ok: false, error}; events come back through `window.__QL_BRIDGE__`.
// - loopback: the test bridge serves the page over HTTP on 127.0.0.1; the
//   window label and the per-run token come from the page's query string,
//   commands are POSTed to "/invoke" and events arrive over the WebSocket
//   "/events".
// - memory: tests install a fake with `installTransport`.

import type { AppEventName } from "./events";
import type { CommandArgs, CommandName, CommandReplies } from "./generated/commands";
import { userWords } from "./user-words";

export type { AppEventName } from "./events";
export type { CommandArgs, CommandName, CommandReplies } from "./generated/commands";

export type Payload = unknown;

export interface EventRecord<T = Payload> {
  event: string;
  payload: T;
}

export type EventHandler<T = Payload> = (record: EventRecord<T>) => void;

/** Releases a listener. Calling it more than once is harmless. */
export type UnlistenFn = () => void | Promise<void>;

/** Where this page loads recording media: a loopback origin of the host and its per-run token. */
export interface MediaRoute {
  origin: string;
  token: string;
}

export interface HostInfo {
  label: string | null;
  version: string | null;
  identifier: string | null;
  media?: MediaRoute | null;
  /** The desktop has a settings program that opens the system's pages (Linux hosts say so). */
  settingsPages?: boolean;
}

/**
 * What a page may ask its host to do to windows and to the program: each
 * acts on the page's own window unless it names a `target`; the host's
 * access table decides per window label.
 */
export type WindowOperation =
  | { op: "start_dragging" }
  | { op: "set_position"; x: number; y: number; unit?: "logical" | "physical" }
  | { op: "show" }
  | { op: "hide"; target?: string }
  | { op: "destroy" }
  | { op: "outer_position" }
  | { op: "scale_factor" }
  | { op: "current_monitor" }
  | { op: "exit"; code?: number }
  | { op: "restart" };

export interface Transport {
  host(): HostInfo;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<UnlistenFn>;
  emit(event: string, payload: Payload): Promise<void>;
  /**
   * Has the host do `operation` to the page's own window (the native host
   * only: a page in a browser has no window of its own). Rejects with the
   * host's text; resolves with the operation's value (a position, a
   * monitor, a number, or null).
   */
  window?(operation: WindowOperation): Promise<unknown>;
}

/** A failed command: the core's text, shown as is and never parsed. */
export class CommandError extends Error {
  constructor(readonly command: string, message: string) {
    super(message);
    this.name = "CommandError";
  }
}

// ---- local listener registry shared by the native and loopback transports ----

class ListenerRegistry {
  private next = 1;
  private readonly byEvent = new Map<string, Map<number, EventHandler>>();

  add(event: string, handler: EventHandler): UnlistenFn {
    const id = this.next++;
    let handlers = this.byEvent.get(event);
    if (!handlers) {
      handlers = new Map();
      this.byEvent.set(event, handlers);
    }
    handlers.set(id, handler);
    return () => {
      const set = this.byEvent.get(event);
      set?.delete(id);
      if (set && set.size === 0) this.byEvent.delete(event);
    };
  }

  has(event: string): boolean {
    return this.byEvent.has(event);
  }

  dispatch(event: string, payload: Payload): void {
    const handlers = this.byEvent.get(event);
    if (!handlers) return;
    // A handler may release itself or others while we iterate.
    for (const handler of [...handlers.values()]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(`[Bridge] Listener for "${event}" failed:`, error);
      }
    }
  }
}

// ---- native transport (WebKitGTK script message handler) ----

interface NativeHostGlobals {
  __QL_HOST__?: { label?: string; version?: string; identifier?: string; media?: { origin?: unknown; token?: unknown }; settingsPages?: unknown };
  __QL_BRIDGE__?: {
    event(name: string, payload: Payload): void;
  };
  webkit?: { messageHandlers?: { ql?: { postMessage(message: string): Promise<unknown> } } };
}

function nativeGlobals(): NativeHostGlobals {
  return globalThis as unknown as NativeHostGlobals;
}

export function createNativeTransport(): Transport | null {
  const g = nativeGlobals();
  const handler = g.webkit?.messageHandlers?.ql;
  if (!g.__QL_HOST__ || !handler) return null;
  const registry = new ListenerRegistry();
  const send = async (cmd: string, message: Record<string, unknown>): Promise<unknown> => {
    const text = await handler.postMessage(JSON.stringify(message));
    const body = JSON.parse(String(text)) as { ok: boolean; value?: unknown; error?: string };
    if (!body.ok) throw new CommandError(cmd, body.error ?? "the host refused the call");
    return body.value;
  };
  g.__QL_BRIDGE__ = {
    event(name, payload) {
      registry.dispatch(name, payload);
    },
  };
  // The host delivers to this page only the events it listens to (a level
  // meter's ten events a second would otherwise run a script in every
  // window): the first listener of a name tells the host, and so does the
  // last one's release. A listener is in place once the host has answered.
  const subscribed = new Map<string, Promise<void>>();
  const subscribe = (event: string): Promise<void> => {
    let pending = subscribed.get(event);
    if (!pending) {
      pending = send(event, { kind: "listen", event }).then(
        () => undefined,
        (error) => console.error(`[Bridge] The host did not take the listener for "${event}":`, error),
      );
      subscribed.set(event, pending);
    }
    return pending;
  };
  const unsubscribe = (event: string) => {
    if (registry.has(event) || !subscribed.delete(event)) return;
    send(event, { kind: "unlisten", event }).catch((error) => console.error(`[Bridge] The host did not drop the listener for "${event}":`, error));
  };
  const host = g.__QL_HOST__;
  const media = host.media;
  return {
    host: () => ({
      label: host.label ?? null,
      version: host.version ?? null,
      identifier: host.identifier ?? null,
      media: typeof media?.origin === "string" && typeof media.token === "string" ? { origin: media.origin, token: media.token } : null,
      settingsPages: host.settingsPages === true,
    }),
    invoke(cmd, args) {
      return send(cmd, { kind: "invoke", cmd, args });
    },
    async listen(event, h) {
      const release = registry.add(event, h);
      await subscribe(event);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        release();
        unsubscribe(event);
      };
    },
    async emit(event, payload) {
      await send(event, { kind: "emit", event, payload });
    },
    window(operation) {
      return send(`window:${operation.op}`, { kind: "window", ...operation });
    },
  };
}

// ---- loopback transport (test bridge on 127.0.0.1) ----

export function createLoopbackTransport(location: Location = window.location): Transport | null {
  const query = new URLSearchParams(location.search);
  const token = query.get("token");
  if (!token) return null;
  const label = query.get("label");
  const registry = new ListenerRegistry();
  let socket: WebSocket | null = null;
  let opened: Promise<WebSocket> | null = null;

  const connect = (): Promise<WebSocket> => {
    if (opened) return opened;
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const url = `${scheme}//${location.host}/events?token=${encodeURIComponent(token)}&label=${encodeURIComponent(label ?? "")}`;
    opened = new Promise((resolve, reject) => {
      const ws = new WebSocket(url);
      ws.onopen = () => {
        socket = ws;
        resolve(ws);
      };
      ws.onerror = () => reject(new Error("event channel failed to open"));
      ws.onmessage = (message) => {
        try {
          const record = JSON.parse(String(message.data)) as { event?: unknown; payload?: unknown };
          if (typeof record.event === "string") registry.dispatch(record.event, record.payload ?? null);
        } catch (error) {
          console.error("[Bridge] Malformed event:", error);
        }
      };
      ws.onclose = () => {
        socket = null;
        opened = null;
      };
    });
    return opened;
  };

  return {
    // The bridge serves media on the page's own origin.
    host: () => ({ label, version: query.get("version"), identifier: null, media: { origin: "", token } }),
    async invoke(cmd, args) {
      const response = await fetch("/invoke", {
        method: "POST",
        headers: { "content-type": "application/json", "x-ql-token": token },
        body: JSON.stringify({ cmd, args, label }),
      });
      const body = (await response.json()) as { ok: boolean; value?: unknown; error?: string };
      if (!body.ok) throw new CommandError(cmd, body.error ?? `HTTP ${response.status}`);
      return body.value;
    },
    async listen(event, handler) {
      await connect();
      return registry.add(event, handler);
    },
    async emit(event, payload) {
      const ws = socket ?? (await connect());
      ws.send(JSON.stringify({ emit: event, payload }));
    },
    async window(operation) {
      const response = await fetch("/window", {
        method: "POST",
        headers: { "content-type": "application/json", "x-ql-token": token },
        body: JSON.stringify({ ...operation, label }),
      });
      const body = (await response.json()) as { ok: boolean; value?: unknown; error?: string };
      if (!body.ok) throw new CommandError(`window:${operation.op}`, body.error ?? `HTTP ${response.status}`);
      return body.value ?? null;
    },
  };
}

// ---- in-memory transport for tests and for pages opened with no host ----

export interface MemoryTransport extends Transport {
  /** Calls seen so far, in order. */
  readonly calls: { cmd: string; args: Record<string, unknown> }[];
  /** Answers a command with its reply, as the core writes it: a function result or a thrown text. */
  handle<C extends CommandName>(cmd: C, answer: NoInfer<(args: CommandArgs[C]) => CommandReplies[C] | Promise<CommandReplies[C]>>): void;
  /**
   * Answers a command with part of its reply: for a test whose page reads
   * only some members. The members given still have the reply's names and types.
   */
  handlePartial<C extends CommandName>(cmd: C, answer: NoInfer<(args: CommandArgs[C]) => PartialReply<CommandReplies[C]> | Promise<PartialReply<CommandReplies[C]>>>): void;
  /** Delivers an event as the core would (to every listener). */
  deliver(event: string, payload: Payload): void;
  /** Events the page emitted, in order. */
  readonly emitted: EventRecord[];
  /** Window operations the page asked for, in order. */
  readonly windowOperations: WindowOperation[];
  /** Answers a window operation: a function result, a value, or a thrown text. */
  handleWindow(op: WindowOperation["op"], answer: (operation: WindowOperation) => unknown): void;
  /** Delays listener registration until the returned function is called. */
  holdRegistrations(): () => void;
  listenerCount(event: string): number;
}

/** A reply with any of its members, at any depth, left out. */
export type PartialReply<T> = T extends readonly (infer E)[]
  ? PartialReply<E>[]
  : T extends object
    ? { [K in keyof T]?: PartialReply<T[K]> }
    : T;

/** Answers of several commands, each with part of its reply. */
export type PartialAnswers = {
  [C in CommandName]?: (args: CommandArgs[C]) => PartialReply<CommandReplies[C]> | Promise<PartialReply<CommandReplies[C]>>;
};

export function createMemoryTransport(info: Partial<HostInfo> = {}): MemoryTransport {
  const registry = new ListenerRegistry();
  const answers = new Map<string, (args: Record<string, unknown>) => unknown>();
  const windowAnswers = new Map<string, (operation: WindowOperation) => unknown>();
  const counts = new Map<string, number>();
  let gate: Promise<void> | null = null;
  const transport: MemoryTransport = {
    calls: [],
    emitted: [],
    windowOperations: [],
    host: () => ({ label: info.label ?? null, version: info.version ?? null, identifier: info.identifier ?? null, media: info.media ?? null, settingsPages: info.settingsPages ?? false }),
    async invoke(cmd, args) {
      transport.calls.push({ cmd, args });
      const answer = answers.get(cmd);
      if (!answer) throw new CommandError(cmd, `Command ${cmd} not found`);
      try {
        return await answer(args);
      } catch (error) {
        throw new CommandError(cmd, error instanceof Error ? error.message : String(error));
      }
    },
    async listen(event, handler) {
      if (gate) await gate;
      counts.set(event, (counts.get(event) ?? 0) + 1);
      const release = registry.add(event, handler);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        counts.set(event, (counts.get(event) ?? 1) - 1);
        release();
      };
    },
    async emit(event, payload) {
      transport.emitted.push({ event, payload });
      registry.dispatch(event, payload);
    },
    async window(operation) {
      transport.windowOperations.push(operation);
      const answer = windowAnswers.get(operation.op);
      if (!answer) return null;
      try {
        return (await answer(operation)) ?? null;
      } catch (error) {
        throw new CommandError(`window:${operation.op}`, error instanceof Error ? error.message : String(error));
      }
    },
    handleWindow(op, answer) {
      windowAnswers.set(op, answer);
    },
    // The core hands each command the arguments its table declares.
    handle(cmd, answer) {
      answers.set(cmd, answer as (args: Record<string, unknown>) => unknown);
    },
    handlePartial(cmd, answer) {
      answers.set(cmd, answer as (args: Record<string, unknown>) => unknown);
    },
    deliver(event, payload) {
      registry.dispatch(event, payload);
    },
    holdRegistrations() {
      let open!: () => void;
      gate = new Promise<void>((resolve) => (open = resolve));
      return () => {
        gate = null;
        open();
      };
    },
    listenerCount: (event) => counts.get(event) ?? 0,
  };
  return transport;
}

// ---- the active transport ----

let active: Transport | null = null;

function detect(): Transport {
  return createNativeTransport() ?? createLoopbackTransport() ?? createMemoryTransport();
}

export function transport(): Transport {
  if (!active) active = detect();
  return active;
}

/** Replaces the transport (tests, and pages started by the test bridge). */
export function installTransport(next: Transport | null): void {
  active = next;
}

// ---- the calls views use ----

/** The argument list of a command: optional when none of its arguments is required. */
export type CommandArgList<C extends CommandName> =
  Record<string, never> extends CommandArgs[C] ? [args?: CommandArgs[C]] : [args: CommandArgs[C]];

/** A command call with the command table's types: `invoke`, or the call a caller hands in (a bounded read). */
export type Invoke = <C extends CommandName>(cmd: C, ...args: CommandArgList<C>) => Promise<CommandReplies[C]>;

/**
 * Calls a core command. Its name and arguments are checked against the
 * core's command table at build time; the reply is typed where the table
 * knows it. Rejects with the core's error text.
 */
export function invoke<C extends CommandName>(cmd: C, ...args: CommandArgList<C>): Promise<CommandReplies[C]> {
  return invokeThrough(transport())(cmd, ...args);
}

/** `invoke` through `via` rather than the page's transport: for a test's own core. */
export function invokeThrough(via: Transport): Invoke {
  return <C extends CommandName>(cmd: C, ...args: CommandArgList<C>) => via.invoke(cmd, (args[0] ?? {}) as Record<string, unknown>) as Promise<CommandReplies[C]>;
}

/** Registers a listener; resolves to its release function. */
export function listen<T = Payload>(event: AppEventName, handler: EventHandler<T>): Promise<UnlistenFn> {
  return transport().listen(event, handler as EventHandler);
}

/** Broadcasts an event to every window, this one included. */
export function emit(event: AppEventName, payload: Payload = null): Promise<void> {
  return transport().emit(event, payload);
}

export function hostInfo(): HostInfo {
  return transport().host();
}

/**
 * The text under a failure's title: errorText, without the title when the
 * failure repeats it ("Failed to X: why" under "Failed to X" says only why).
 */
export function errorDetail(title: string, error: unknown): string {
  const raw = error instanceof Error ? error.message : typeof error === "string" ? error : errorText(error);
  return raw.startsWith(`${title}: `) ? userWords(raw.slice(title.length + 2)) : errorText(error);
}

/** The text a view shows for a failed call: an error's message or a string, in the user's words. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return userWords(error.message);
  if (typeof error === "string") return userWords(error);
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
