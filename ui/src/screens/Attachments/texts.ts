// The fixed texts of the attachments panel, exactly as the product words
// them.

export const A = {
  heading: 'Attachments',
  addFile: 'Add file',
  noFiles: 'No files yet',
  download: 'Download',
  remove: 'Remove',
  prompt: 'Folder for this file (Documents, Images, or a new name):',
  added: 'Attachment added',
  addFailed: 'Could not add the file.',
  saved: 'Saved',
  saveFailed: 'Could not save the file.',
  removeFailed: 'Could not remove the file.',
  removeQuestion: (name: string) => `Remove "${name}"? This deletes it from your vault.`,
};
