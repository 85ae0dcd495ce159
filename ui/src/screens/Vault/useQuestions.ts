import { useState } from 'preact/hooks';

export type Prompt = {
  title: string;
  label: string;
  placeholder?: string;
  defaultValue?: string;
  confirmLabel: string;
  onSubmit(text: string): void;
};
export type Confirm = {
  title: string;
  message: string;
  confirmLabel: string;
  danger: boolean;
  onConfirm(): void;
};

/** The screen's one open question: a name asked for, or a yes or no. */
export function useQuestions() {
  const [prompt, ask] = useState<Prompt | null>(null);
  const [confirm, askFirst] = useState<Confirm | null>(null);
  return { prompt, ask, confirm, askFirst };
}
