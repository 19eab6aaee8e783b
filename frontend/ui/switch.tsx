import * as RadixSwitch from "@radix-ui/react-switch";
import { cn } from "./cn";

export function Switch({ size = "default", className, ...rest }: RadixSwitch.SwitchProps & { size?: "default" | "lg" }) {
  const lg = size === "lg";
  return (
    <RadixSwitch.Root
      className={cn(
        "inline-flex shrink-0 items-center rounded-full bg-[var(--ql-surface-hover-strong)] p-[2px] transition-colors data-[state=checked]:bg-[var(--ql-surface-brand)] disabled:opacity-40",
        lg ? "h-5 w-8" : "h-4 w-7",
        className,
      )}
      {...rest}
    >
      <RadixSwitch.Thumb
        className={cn(
          "block rounded-full bg-white transition-transform data-[state=checked]:translate-x-full",
          lg ? "size-4" : "size-3",
        )}
      />
    </RadixSwitch.Root>
  );
}
