# frozen_string_literal: true

require 'json'

module Tarn
  # A tiny key-value store backed by a JSON file.
  class Store
    attr_reader :path

    def initialize(path)
      @path = path
      @data = File.exist?(path) ? JSON.parse(File.read(path)) : {}
    end

    def [](key) = @data[key.to_s]

    def []=(key, value)
      @data[key.to_s] = value
    end

    def save!
      File.write(@path, JSON.pretty_generate(@data))
      self
    rescue SystemCallError => e
      warn "cannot save #{@path}: #{e.message}"
      nil
    end

    def each_pair(&block)
      @data.each_pair(&block)
    end
  end
end

store = Tarn::Store.new('/tmp/store.json')
store[:theme] = %w[light dark].sample
store.save!&.each_pair { |k, v| puts "#{k}: #{v.inspect}" }
puts <<~TEXT
  Saved #{store.path}
TEXT
x = 10 if $DEBUG
