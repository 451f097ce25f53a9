// Slot for a screen built in its own work item.
// PLACEHOLDER: the update overlay replaces this.
export function UpdateOverlay() {
  return null;
}
