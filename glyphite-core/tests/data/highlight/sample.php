<?php
declare(strict_types=1);

namespace App\Render;

/**
 * Renders a list of files.
 */
final class FileList
{
    public function __construct(private array $files = []) {}

    public function render(): string
    {
        $items = array_map(fn(string $f): string => "<li>" . htmlspecialchars($f) . "</li>", $this->files);
        return sprintf('<ul>%s</ul>', implode("\n", $items));
    }
}

$list = new FileList(['a.md', "b's.md"]);
echo $list->render(), PHP_EOL;
?>
<p>Total: <?= count([1, 2, 3]) ?></p>
