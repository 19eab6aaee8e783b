// The workspace that uploads and cloud views use, as the account block shows
// and changes it. A counter orders the three things that set it (a load of
// the workspace list, the user's choice, the core's change event): each
// choice and event advances it, and a load or a failed choice that finds it
// moved leaves the newer selection alone. A failed choice goes back to the
// selection the core last stored, which need not be the one shown before.

import type { CommandArgList, CommandReplies } from "../../shell/bridge";
import { readKey, removeKey, writeKey } from "../../shell/storage";
import { KEY_WORKSPACE } from "../../shell/workspace-context";
import { asWorkspaces, type Workspace } from "../../shell/workspace-list";

export function writeSelectedWorkspace(id: string | null): void {
  if (id) writeKey(KEY_WORKSPACE, id);
  else removeKey(KEY_WORKSPACE);
}

/** The commands the selection calls. */
export type SelectionCommand = "get_workspaces" | "get_quillory_environment" | "set_selected_workspace";

export interface WorkspaceSelectionHost {
  /** `invoke`, or a test's stand-in: each reply has its command's type. */
  call<C extends SelectionCommand>(command: C, ...args: CommandArgList<C>): Promise<CommandReplies[C]>;
  environment: { useStaging: boolean; useLocal: boolean };
  /** The list (null while loading) and the selection shown. */
  showList(list: Workspace[] | null): void;
  showSelection(id: string | null): void;
  /** The list came back empty. */
  noWorkspaces(): void;
  failed(title: string, error: unknown): void;
  /** The list came back non-empty (the auto-upload default may need setting). */
  listed(list: Workspace[]): void;
}

export class WorkspaceSelection {
  private counter = 0;
  private persisted: string | null = readKey(KEY_WORKSPACE);

  constructor(private readonly host: WorkspaceSelectionHost) {}

  /** The selection the core last stored, as far as this block knows. */
  get lastPersisted(): string | null {
    return this.persisted;
  }

  async load(): Promise<void> {
    const started = this.counter;
    this.host.showList(null);
    try {
      const list = asWorkspaces(await this.host.call("get_workspaces", this.host.environment));
      this.host.showList(list);
      if (list.length > 0) this.host.listed(list);
      else this.host.noWorkspaces();
      let selected = readKey(KEY_WORKSPACE);
      try {
        selected = (await this.host.call("get_quillory_environment")).workspaceId || null;
      } catch (error) {
        console.warn("[AuthSettings] Failed to read durable workspace:", error);
      }
      if (this.counter !== started) return;
      this.persisted = selected;
      this.host.showSelection(selected);
      writeSelectedWorkspace(selected);
    } catch (error) {
      this.host.showList([]);
      this.host.failed("Failed to load workspaces", error);
    }
  }

  async choose(id: string): Promise<void> {
    const mine = ++this.counter;
    this.host.showSelection(id);
    writeSelectedWorkspace(id);
    try {
      await this.host.call("set_selected_workspace", { workspaceId: id });
      this.persisted = id;
    } catch (error) {
      if (this.counter !== mine) return;
      this.host.showSelection(this.persisted);
      writeSelectedWorkspace(this.persisted);
      this.host.failed("Couldn't change workspace", error);
    }
  }

  /** The core stored a new selection ("quillory-workspace-changed"). */
  changed(id: string | null): void {
    ++this.counter;
    this.persisted = id;
    this.host.showSelection(id);
    writeSelectedWorkspace(id);
  }

  /** Signed out: nothing is selected any more. */
  cleared(): void {
    ++this.counter;
    this.persisted = null;
    this.host.showList([]);
    this.host.showSelection(null);
  }
}
