export function clampPercent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

export function Progress({ value, className }: { value: number; className?: string }) {
  const percent = clampPercent(value);
  return (
    <div
      data-slot="progress"
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      className={`relative h-2 w-full overflow-hidden rounded-full bg-[color-mix(in_srgb,var(--ql-surface-brand)_20%,transparent)] ${className ?? ""}`}
    >
      <div
        data-slot="progress-indicator"
        className="h-full bg-[var(--ql-surface-brand)] transition-[width] duration-[var(--dur-2)]"
        style={{ width: `${percent}%` }}
      />
    </div>
  );
}
