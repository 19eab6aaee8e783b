// The pages' reads of the workspace (lists, pages, counts) under one bound:
// a read the cloud leaves unanswered gives up after READ_BOUND_MS and says
// so in the user's words, so that no page waits on a spinner, a "Counting…"
// or a click for ever. Writes and long work (uploads, model work) are not
// reads and keep the core's own limits.

import { invoke, type CommandArgList, type CommandName, type CommandReplies } from "./bridge";

export const READ_BOUND_MS = 30_000;
export const READ_GAVE_UP = `Quillory did not answer within ${READ_BOUND_MS / 1000} seconds. Check your connection, then try again.`;

/** A read that was given up on at its bound. */
export class ReadGaveUp extends Error {
  constructor(readonly command: string) {
    super(READ_GAVE_UP);
    this.name = "ReadGaveUp";
  }
}

/** `promise`, or a ReadGaveUp for `command` once `ms` pass without an answer. */
export function withinBound<T>(promise: Promise<T>, command: string, ms = READ_BOUND_MS): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      console.warn(`[CloudRead] ${command} gave no answer within ${ms} ms`);
      reject(new ReadGaveUp(command));
    }, ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

/** A read command of the workspace, under the bound. */
export function readCloud<C extends CommandName>(cmd: C, ...args: CommandArgList<C>): Promise<CommandReplies[C]> {
  return withinBound(invoke(cmd, ...args), cmd);
}

// What waits for the cloud to answer again: whatever said it could not be
// reached no longer holds once it has.
const answeredListeners = new Set<() => void>();

/** Says that a read came back from the cloud itself. */
export function noteCloudAnswered(): void {
  for (const listener of [...answeredListeners]) listener();
}

/** Calls `listener` whenever a read came back from the cloud; the result stops it. */
export function onCloudAnswered(listener: () => void): () => void {
  answeredListeners.add(listener);
  return () => void answeredListeners.delete(listener);
}
