// The transcription language as a picker of the languages the engines know.

import { TRANSCRIPTION_LANGUAGES } from "../../library/languages";
import { Picker } from "../settings-controls";

export function TranscriptionLanguagePicker({ label, value, onChange, disabled }: { label: string; value: string; onChange(code: string): void; disabled?: boolean }) {
  const known = TRANSCRIPTION_LANGUAGES.some((l) => l.code === value);
  const options = known ? TRANSCRIPTION_LANGUAGES : [...TRANSCRIPTION_LANGUAGES, { code: value, label: value }];
  return <Picker label={label} value={value} disabled={disabled} options={options.map((l) => ({ value: l.code, label: l.label }))} onChoose={onChange} />;
}
