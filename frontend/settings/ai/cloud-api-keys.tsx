// CloudAPIKeys: the "Cloud API Keys" block of the AI & Models tab. One row
// per provider: add a key (checked with the provider before it is kept),
// change or delete it, and pick the provider's model. Every change reloads
// the statuses and tells the tab, which reloads its engine menus.

import { Check, Eye, EyeOff, Loader2, MoreHorizontal } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../../shell/bridge";
import { detectPlatform } from "../../shell/platform";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger } from "../../ui/dropdown-menu";
import { Pill, Picker, SecondaryButton, SettingsBlock } from "../settings-controls";
import { loadKeyStatuses, readCloudModels, type CloudModel, type KeyProvider, type KeyStatus } from "./ai-state";
import { keyStoreName, PROVIDERS, validateAndSaveKey, type ProviderInfo } from "./cloud-keys";
import { ProviderLogo } from "./provider-logo";

/** A masked key field, with a button that shows what was typed when `revealable`. */
export function KeyField({ provider, value, onChange, revealable = false, onEnter }: { provider: ProviderInfo; value: string; onChange(v: string): void; revealable?: boolean; onEnter?(): void }) {
  const [shown, setShown] = useState(false);
  return (
    <div className="flex min-w-0 flex-1 items-center gap-1">
      <input
        type={shown ? "text" : "password"}
        aria-label={`${provider.name} API key`}
        autoComplete="off"
        spellCheck={false}
        placeholder={provider.placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && onEnter?.()}
        className="t-body h-8 min-w-0 flex-1 rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2.5 outline-none focus:border-[var(--ql-border-strong)]"
      />
      {revealable && (
        <button type="button" aria-label={shown ? "Hide key" : "Show key"} onClick={() => setShown((v) => !v)} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
          {shown ? <EyeOff aria-hidden className="size-4" /> : <Eye aria-hidden className="size-4" />}
        </button>
      )}
    </div>
  );
}

export function MoreMenu({ label = "More", children }: { label?: string; children: React.ReactNode }) {
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger aria-label={label} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
        <MoreHorizontal aria-hidden className="size-4" />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">{children}</DropdownMenuContent>
    </DropdownMenu>
  );
}

interface ProviderModels {
  models: CloudModel[];
  defaultModel: string | null;
}

async function fetchProviderModels(provider: KeyProvider): Promise<ProviderModels> {
  let models: CloudModel[] = [];
  try {
    models = readCloudModels(await invoke("get_available_cloud_models", { provider }));
  } catch (error) {
    console.error(`[CloudAPIKeys] Failed to load ${provider} models:`, error);
  }
  let defaultModel: string | null = null;
  try {
    const answer = await invoke("get_default_cloud_model", { provider });
    defaultModel = typeof answer === "string" && answer ? answer : null;
  } catch {
    // no default shown
  }
  return { models, defaultModel };
}

function ProviderRow({ provider, status, models, onChanged }: { provider: ProviderInfo; status: KeyStatus; models: ProviderModels | undefined; onChanged(): void }) {
  const [formOpen, setFormOpen] = useState(false);
  const [typed, setTyped] = useState("");
  const [saving, setSaving] = useState(false);
  const [savingModel, setSavingModel] = useState(false);

  const closeForm = () => {
    setFormOpen(false);
    setTyped("");
  };
  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      if (await validateAndSaveKey(provider.key, typed)) {
        toast.success(`${provider.name} API key saved`, { description: "You can now use cloud features with this provider." });
        closeForm();
        onChanged();
      }
    } catch (error) {
      toast.error("Failed to save API key", { description: errorText(error) });
    } finally {
      setSaving(false);
    }
  };
  const remove = async () => {
    try {
      await invoke("delete_cloud_api_key", { provider: provider.key });
      toast.success(`${provider.name} API key removed`);
      onChanged();
    } catch (error) {
      toast.error("Failed to delete API key", { description: errorText(error) });
    }
  };
  const chooseModel = async (model: string) => {
    setSavingModel(true);
    try {
      await invoke("set_cloud_api_key_model", { provider: provider.key, model });
      toast.success(`${provider.name} model updated`);
      onChanged();
    } catch (error) {
      toast.error("Failed to update model", { description: errorText(error) });
    } finally {
      setSavingModel(false);
    }
  };

  const list = models?.models ?? [];
  const chosen = status.model ?? models?.defaultModel ?? null;
  const chosenName = list.find((m) => m.id === chosen)?.name;

  return (
    <div data-provider={provider.key} className="flex flex-col gap-2 px-4 py-3">
      <div className="flex items-center justify-between gap-3">
        <div className="flex min-w-0 items-start gap-3">
          <ProviderLogo provider={provider.key} size={24} className="mt-0.5" />
          <div className="flex min-w-0 flex-col gap-0.5">
            <div className="flex items-center gap-2">
              <span className="t-body-strong">{provider.name}</span>
              {status.hasKey && (
                <Pill tone="success">
                  <Check aria-hidden className="mr-0.5 size-3" />
                  Configured
                </Pill>
              )}
            </div>
            <div className="t-body-sm text-[var(--ql-fg-secondary)]">{provider.description}</div>
          </div>
        </div>
        {!formOpen && (
          <div className="flex shrink-0 items-center gap-2">
            {status.hasKey && list.length > 0 && (
              <Picker
                label={`${provider.name} model`}
                shown={chosenName ?? "Default model"}
                value={chosen}
                disabled={savingModel}
                heading={<DropdownMenuLabel>Model</DropdownMenuLabel>}
                options={list.map((m) => ({
                  value: m.id,
                  disabled: savingModel,
                  label: (
                    <span className="flex items-center gap-2">
                      {m.name}
                      {m.id === models?.defaultModel && <Pill>Default</Pill>}
                    </span>
                  ),
                }))}
                onChoose={(model) => void chooseModel(model)}
              />
            )}
            {status.hasKey ? (
              <MoreMenu>
                <DropdownMenuItem onSelect={() => setFormOpen(true)}>Change key</DropdownMenuItem>
                <DropdownMenuSeparator />
                <DropdownMenuItem variant="destructive" onSelect={() => void remove()}>
                  Delete
                </DropdownMenuItem>
              </MoreMenu>
            ) : (
              <SecondaryButton onClick={() => setFormOpen(true)}>Add key</SecondaryButton>
            )}
          </div>
        )}
      </div>
      {formOpen && (
        <div className="flex items-center gap-2 pl-9">
          <KeyField provider={provider} value={typed} onChange={setTyped} revealable onEnter={() => void save()} />
          <SecondaryButton onClick={closeForm}>Cancel</SecondaryButton>
          <button
            type="button"
            disabled={saving || typed.trim().length === 0}
            onClick={() => void save()}
            className="t-label inline-flex h-8 items-center gap-1.5 rounded-full bg-[var(--ql-surface-brand)] px-3 text-[var(--ql-fg-on-brand)] disabled:opacity-50"
          >
            {saving && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
            {saving ? "Validating…" : "Save key"}
          </button>
        </div>
      )}
    </div>
  );
}

export function CloudAPIKeys({ onChanged }: { onChanged(): void }) {
  const [statuses, setStatuses] = useState<Record<KeyProvider, KeyStatus> | null>(null);
  const [models, setModels] = useState<Partial<Record<KeyProvider, ProviderModels>>>({});
  const fetched = useRef(new Set<KeyProvider>());

  const load = useCallback(async () => {
    const next = await loadKeyStatuses();
    setStatuses(next);
    // The models of each provider with a key, once.
    for (const p of PROVIDERS) {
      if (!next[p.key].hasKey || fetched.current.has(p.key)) continue;
      fetched.current.add(p.key);
      const found = await fetchProviderModels(p.key);
      setModels((m) => ({ ...m, [p.key]: found }));
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);

  const changed = () => {
    void load();
    onChanged();
  };

  return (
    <SettingsBlock settingId="cloud-api-keys" title="Cloud API Keys" text="Add your own API keys to use cloud-based AI services.">
      {statuses === null ? (
        <div className="flex justify-center px-4 py-6">
          <Loader2 aria-label="Loading" className="size-5 animate-spin text-[var(--ql-fg-tertiary)]" />
        </div>
      ) : (
        PROVIDERS.map((p) => <ProviderRow key={p.key} provider={p} status={statuses[p.key]} models={models[p.key]} onChanged={changed} />)
      )}
      <p className="t-caption px-4 py-2 text-[var(--ql-fg-tertiary)]">API keys are stored securely in {keyStoreName(detectPlatform())}.</p>
    </SettingsBlock>
  );
}
