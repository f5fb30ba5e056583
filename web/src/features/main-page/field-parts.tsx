import type { ReactNode } from "react";

// The ids that tie a field's label, description and message to its control.
export function fieldIds(base: string) {
  return {
    control: `${base}-control`,
    label: `${base}-label`,
    description: `${base}-description`,
    message: `${base}-message`,
  };
}

export function FieldDescription({
  id,
  children,
}: {
  id: string;
  children: ReactNode;
}) {
  return (
    <p id={id} className="text-sm text-muted-foreground">
      {children}
    </p>
  );
}

export function FieldMessage({
  id,
  message,
}: {
  id: string;
  message?: string;
}) {
  if (!message) return null;
  return (
    <p id={id} className="text-sm text-destructive">
      {message}
    </p>
  );
}
