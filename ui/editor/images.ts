// Image files as data URLs: the file's bytes go into the document as they are.
export function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => resolve('');
    reader.readAsDataURL(file);
  });
}

export interface ReadImage {
  name: string;
  url: string;
}

// Only images; a file that cannot be read is left out.
export async function readImages(files: File[]): Promise<ReadImage[]> {
  const images = files.filter((file) => file.type.startsWith('image/'));
  const urls = await Promise.all(images.map(readDataUrl));
  return images.map((file, i) => ({ name: file.name, url: urls[i] })).filter((image) => image.url !== '');
}
