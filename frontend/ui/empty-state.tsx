import type { ReactNode } from "react";

export function EmptyState({ icon, title, description }: { icon?: ReactNode; title: string; description?: string }) {
  return (
    <div className="flex min-h-[280px] flex-col items-center justify-center gap-2 p-6 text-center">
      {icon && <div className="text-[var(--ql-fg-tertiary)]">{icon}</div>}
      <p className="t-title-md text-[var(--ql-fg-primary)]">{title}</p>
      {description && <p className="t-body-sm max-w-sm whitespace-pre-line text-[var(--ql-fg-secondary)]">{description}</p>}
    </div>
  );
}
