// The shell's start-at-login calls. Loaded on demand as a module of its own
// (see shell/index.ts).
import { invoke } from '../bridge';

export function isEnabled(): Promise<boolean> {
  return invoke<boolean>('plugin:autostart|is_enabled');
}

export function enable(): Promise<void> {
  return invoke<void>('plugin:autostart|enable');
}

export function disable(): Promise<void> {
  return invoke<void>('plugin:autostart|disable');
}
