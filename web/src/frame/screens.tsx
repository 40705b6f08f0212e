// The screens the frame routes to and the properties it gives each of them.
import type { ComponentType } from 'preact';
import { CreateRouteSlotView } from '../screens/CreateRouteSlotView';
import { HistoryView } from '../screens/HistoryView';
import { RequestDetailView } from '../screens/RequestDetailView';
import { RequestListView } from '../screens/RequestListView';
import { RouteSlotsView } from '../screens/RouteSlotsView';
import { SettingsView } from '../screens/SettingsView';
import type { AuthState } from '../types';

export interface RequestListProps {
  auth: AuthState;
  refreshToken: number;
  onOpen(id: number): void;
  onHistory(): void;
  onRouteSlots(): void;
  onSettings(): void;
  onLogout(): void;
  onToast(text: string): void;
}

export interface HistoryProps {
  refreshToken: number;
  onBack(): void;
  onOpen(id: number): void;
  onToast(text: string): void;
}

export interface RouteSlotsProps {
  refreshToken: number;
  onBack(): void;
  onCreate(): void;
  onToast(text: string): void;
}

export interface CreateRouteSlotProps {
  onBack(): void;
  onCreated(): void;
  onToast(text: string): void;
}

export interface RequestDetailProps {
  id: number;
  readOnly: boolean;
  auth: AuthState;
  onBack(): void;
  onSubmitted(): void;
}

export interface SettingsProps {
  auth: AuthState;
  onBack(): void;
  onSaved(): void;
  onToast(text: string): void;
}

export interface ScreenSet {
  list: ComponentType<RequestListProps>;
  history: ComponentType<HistoryProps>;
  route_slots: ComponentType<RouteSlotsProps>;
  create_route_slot: ComponentType<CreateRouteSlotProps>;
  detail: ComponentType<RequestDetailProps>;
  settings: ComponentType<SettingsProps>;
}

export const defaultScreens: ScreenSet = {
  list: RequestListView,
  history: HistoryView,
  route_slots: RouteSlotsView,
  create_route_slot: CreateRouteSlotView,
  detail: RequestDetailView,
  settings: SettingsView,
};
